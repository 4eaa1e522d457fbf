// One device run over an in-memory line and a hand-driven clock: the order
// in which the display, the record and the result come, the engine's failure
// message on its way to the JSON and the record, the interruption settled
// once, and the trace hook.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/TraceFormat.h"
#include "cli/run/DeviceRun.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "tests/cli/CliTestHelpers.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using devsim_test::JsonReader;
using test::MemoryLine;
using test::Text;

// Writes down every display call; at the result, also what the log file held.
class RecordingDisplay final : public DeviceRunDisplay {
public:
    explicit RecordingDisplay(std::string logPath) : logPath_(std::move(logPath)) {}

    void Hint(const std::string& line) override { events.push_back("hint " + line); }
    void Status(const std::string& text, int32_t percent) override
    {
        events.push_back("status " + text + " " + std::to_string(percent));
    }
    void Progress(uint32_t, uint32_t) override { ++progressCalls; }
    void Result(const DeviceResult& deviceResult) override
    {
        events.push_back("result " + deviceResult.outcome.statusText + " " +
                         std::to_string(deviceResult.finalPercent));
        std::ifstream in(logPath_);
        for (std::string line; std::getline(in, line);) logAtResult.push_back(line);
        result = deviceResult;
    }

    std::vector<std::string> events;
    int progressCalls = 0;
    std::vector<std::string> logAtResult;
    DeviceResult result;

private:
    std::string logPath_;
};

class DeviceRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(log_.Open(LogPath(), error)) << error;
        target_.log = &log_;
        target_.host = "bench-7";
        target_.firmware = DescribeFirmware(kDeviceIndexZKS310);
        request_.model = ModelAt(kDeviceIndexZKS310);
        request_.slot = 2;
        request_.port.path = "memory";
        request_.clock = &clock_;
        request_.record = &target_;
        request_.makeEngine = [this](const std::string&, Clock& engineClock) {
            auto line = std::make_unique<MemoryLine>(clock_);
            configureLine_(*line);
            return std::make_unique<KT_Comm>(std::move(line), engineClock);
        };
    }

    std::string LogPath() const { return (dir_.Path() / "run.jsonl").string(); }

    DeviceResult Run()
    {
        const DeviceResult result = RunDevice(request_, display_);
        std::ifstream in(LogPath());
        for (std::string line; std::getline(in, line);) records_.push_back(line);
        return result;
    }

    test::TempDir dir_;
    ManualClock clock_{1000};
    RunLog log_;
    RunRecordTarget target_;
    DeviceRunRequest request_;
    std::function<void(MemoryLine&)> configureLine_ = [](MemoryLine& line) { line.AcceptEverything(); };
    RecordingDisplay display_{LogPath()};
    std::vector<std::string> records_;
};

TEST_F(DeviceRunTest, ResultReachesTheDisplayOnlyAfterTheRecord)
{
    configureLine_ = [](MemoryLine& line) {
        line.SetDevice([](const MemoryLine::DeviceCommand& command) {
            // Silent from the first flash block on.
            return command.code == 0x10 ? std::optional<MemoryLine::DeviceReply>()
                                        : std::optional<MemoryLine::DeviceReply>(MemoryLine::DeviceReply{MemoryLine::kAccepted, 0});
        });
    };
    const DeviceResult result = Run();

    ASSERT_GE(display_.events.size(), 4u);
    EXPECT_EQ(display_.events[0], "status Decompressing Firmware ... 0");
    EXPECT_EQ(display_.events[1], "status Connecting to device ... 0");
    EXPECT_EQ(display_.events[2], "status Programming ... 0");
    EXPECT_EQ(display_.events.back(), "result Error: Timeout 0");
    // The result status is shown once, and only as the result.
    for (size_t i = 0; i + 1 < display_.events.size(); ++i) {
        EXPECT_EQ(display_.events[i].find("Error: Timeout"), std::string::npos) << display_.events[i];
    }
    EXPECT_GT(display_.progressCalls, 0);
    ASSERT_EQ(display_.logAtResult.size(), 1u) << "the record must be on disk before the result is shown";
    EXPECT_EQ(display_.logAtResult, records_);
    EXPECT_EQ(result.record, RecordState::Written);
    EXPECT_EQ(result.slot, 2);
    EXPECT_EQ(result.port, "memory");
    EXPECT_EQ(result.exitCode, kExitTimeout);
    EXPECT_EQ(result.outcome.kind, UpdateOutcomeKind::Timeout);
    // The run's length on its clock: two 50 ms pauses and a flash block's 5 s
    // time limit at least, and the record says the same.
    EXPECT_GE(result.durationMs, 5100u);
    const auto record = JsonReader(records_.at(0)).ParseDocument();
    ASSERT_TRUE(record);
    EXPECT_EQ(test::Member(*record, "durationMs")->Number(), static_cast<double>(result.durationMs));
}

TEST_F(DeviceRunTest, EngineFailureMessageReachesTheJsonAndTheRecord)
{
    configureLine_ = [](MemoryLine& line) {
        line.SetDevice([flashBlocks = 0](const MemoryLine::DeviceCommand& command) mutable {
            const bool refuse = command.code == 0x10 && ++flashBlocks == 3;
            return std::optional<MemoryLine::DeviceReply>(
                MemoryLine::DeviceReply{refuse ? MemoryLine::kRefused : MemoryLine::kAccepted, 0});
        });
    };
    const DeviceResult result = Run();

    const std::string& message = result.outcome.engineMessage;
    EXPECT_EQ(message.rfind("FlashWrite failed at Segment ", 0), 0u) << message;
    EXPECT_EQ(result.outcome.statusText, "Error: Request refused") << "the status stays the system's own text";
    EXPECT_EQ(result.exitCode, kExitRefused);

    const auto json = JsonReader(ResultJson(result.outcome, result.exitCode, result.note)).ParseDocument();
    ASSERT_TRUE(json);
    EXPECT_EQ(Text(test::Member(*json, "detail")), message);
    EXPECT_EQ(Text(test::Member(*json, "outcome")), "refused");

    ASSERT_EQ(records_.size(), 1u);
    const auto record = JsonReader(records_[0]).ParseDocument();
    ASSERT_TRUE(record) << records_[0];
    EXPECT_EQ(Text(test::Member(*record, "detail")), message);
    EXPECT_EQ(Text(test::Member(*record, "status")), "Error: Request refused");
    EXPECT_EQ(Text(test::Member(*record, "host")), "bench-7");
    EXPECT_EQ(test::Member(*record, "slot")->Number(), 2);
}

// A cancel during programming: the run's outcome is settled once, and the
// result, the exit code and the record agree on it and on the note.
TEST_F(DeviceRunTest, InterruptedRunIsSettledOnceWithWhatTheDeviceHolds)
{
    std::atomic<bool> cancel{false};
    request_.cancel = &cancel;
    configureLine_ = [&cancel](MemoryLine& line) {
        line.SetDevice([&cancel](const MemoryLine::DeviceCommand& command) {
            if (command.code == 0x10) cancel = true;  // Ctrl-C while the flash is written
            return std::optional<MemoryLine::DeviceReply>(MemoryLine::DeviceReply{MemoryLine::kAccepted, 0});
        });
    };
    const DeviceResult result = Run();

    EXPECT_EQ(result.outcome.kind, UpdateOutcomeKind::Interrupted);
    EXPECT_EQ(result.exitCode, kExitInterrupted);
    EXPECT_NE(result.note.find("must be programmed again"), std::string::npos) << result.note;
    EXPECT_NE(result.note.find("The port was released."), std::string::npos) << result.note;
    ASSERT_EQ(records_.size(), 1u);
    const auto record = JsonReader(records_[0]).ParseDocument();
    ASSERT_TRUE(record);
    EXPECT_EQ(Text(test::Member(*record, "outcome")), "interrupted");
    EXPECT_EQ(Text(test::Member(*record, "note")), result.note);
    EXPECT_EQ(test::Member(*record, "exitCode")->Number(), kExitInterrupted);
}

// Ctrl-C at each step of the device's sequence: what the note says the
// device holds comes from what the engine sent, on any line.
struct HoldsCase {
    const char* name;
    int cancelAtCommand;  // the command whose arrival at the device sets the cancel; -1: before the run
    DeviceHolds holds;
    const char* notePart;
};

void PrintTo(const HoldsCase& c, std::ostream* os) { *os << c.name; }

class DeviceRunHoldsTest : public DeviceRunTest, public ::testing::WithParamInterface<HoldsCase> {};

TEST_P(DeviceRunHoldsTest, InterruptionNoteSaysWhatTheDeviceHolds)
{
    std::atomic<bool> cancel{GetParam().cancelAtCommand < 0};
    request_.cancel = &cancel;
    configureLine_ = [&cancel, at = GetParam().cancelAtCommand](MemoryLine& line) {
        line.SetDevice([&cancel, at](const MemoryLine::DeviceCommand& command) {
            if (command.code == at) cancel = true;
            return std::optional<MemoryLine::DeviceReply>(MemoryLine::DeviceReply{MemoryLine::kAccepted, 0});
        });
    };
    const DeviceResult result = Run();

    EXPECT_EQ(result.outcome.kind, UpdateOutcomeKind::Interrupted);
    EXPECT_EQ(result.outcome.deviceHolds, GetParam().holds);
    EXPECT_NE(result.note.find(GetParam().notePart), std::string::npos) << result.note;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, DeviceRunHoldsTest,
    ::testing::Values(HoldsCase{"BeforeTheEngineStarted", -1, DeviceHolds::Untouched, "still holds its old firmware"},
                      HoldsCase{"AtDebugOn", kCmdDebugOn, DeviceHolds::Reset, "power it off and on"},
                      HoldsCase{"AtTheLoader", kCmdRamWrite, DeviceHolds::Reset, "still holds its old firmware"},
                      HoldsCase{"AtRunCode", kCmdRunCode, DeviceHolds::Reset, "power it off and on"},
                      HoldsCase{"AtErase", kCmdErase, DeviceHolds::FlashTouched, "must be programmed again"},
                      HoldsCase{"AtTheFirstFlashBlock", kCmdFlashWrite, DeviceHolds::FlashTouched,
                                "must be programmed again"}),
    [](const auto& info) { return std::string(info.param.name); });

// The trace hook gets whole lines timed from the epoch; here the engine's
// note of a reply it dropped (Reset answered twice).
TEST_F(DeviceRunTest, TraceHookGetsWholeLinesTimedFromTheEpoch)
{
    std::vector<std::string> trace;
    uint32_t clockAtTrace = 0;
    request_.traceEpochMs = 400;
    request_.trace = [this, &trace, &clockAtTrace](const std::string& line) {
        trace.push_back(line);
        clockAtTrace = clock_.NowMs();
    };
    configureLine_ = [](MemoryLine& line) {
        line.SetDevice([](const MemoryLine::DeviceCommand& command) {
            std::vector<uint8_t> reply = MemoryLine::kAccepted;
            if (command.code == 0x20) reply.insert(reply.end(), reply.begin(), reply.end());
            return std::optional<MemoryLine::DeviceReply>(MemoryLine::DeviceReply{reply, 0});
        });
    };
    const DeviceResult result = Run();
    ASSERT_EQ(result.outcome.kind, UpdateOutcomeKind::Success);

    ASSERT_EQ(trace.size(), 1u);
    const std::string& line = trace.front();
    EXPECT_EQ(line.substr(line.find(" ms]")), " ms] RX dropped 3 unread bytes: 03 0C F1") << line;
    // The clock began at 1000; the line counts from the epoch, 400.
    ASSERT_GT(clockAtTrace, 1000u);
    EXPECT_EQ(TraceLine(clockAtTrace - 400, "RX", "dropped 3 unread bytes: 03 0C F1"), line);
}

}  // namespace
}  // namespace norvane
