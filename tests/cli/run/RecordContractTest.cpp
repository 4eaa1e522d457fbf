// The records and the --json objects as a script or a log pipeline sees them:
// every outcome leaves one record with the contract's members (ids, times,
// versions), the log is never a device, two programs share one log without
// tearing a line, and a full disk costs the record, never the log.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "tests/cli/ChildProcess.h"
#include "tests/cli/CliTestHelpers.h"
#include "tests/cli/DevsimProcess.h"
#include "tests/cli/SmallTmpfs.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using devsim_test::JsonValue;
using test::ChildProcess;
using test::DevsimProcess;
using test::Member;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;
using test::Text;

constexpr uint32_t kRunMs = 90000;
const std::vector<std::string> kNoExtraPorts = {"NORVANE_EXTRA_PORTS="};
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
const std::regex kUtcMs("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z");

using test::SplitLines;

class RecordContractTest : public ::testing::Test {
protected:

    // A simulated ZKS-310 that runs until told to stop and reports what it received.
    DevsimProcess& AddDevice(const std::vector<std::string>& extraArgs)
    {
        const std::string name = "dev" + std::to_string(devices_.size() + 1);
        devices_.push_back(std::make_unique<DevsimProcess>(
            dir_, extraArgs, DevsimProcess::Options{.name = name, .once = false, .summary = true}));
        EXPECT_FALSE(devices_.back()->Path().empty());
        return *devices_.back();
    }

    test::TempDir temp_;
    const fs::path& dir_ = temp_.Path();
    // Stopped before the folder they write into goes.
    std::vector<std::unique_ptr<DevsimProcess>> devices_;
};

struct OutcomeCase {
    const char* name;
    std::vector<std::string> simArgs;  // empty: no device, the port is missing
    bool interrupt;
    int exitCode;
    const char* outcome;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.name; }

class RecordOutcomeTest : public RecordContractTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Each way a run ends: one record and one --json result that say the same,
// with every member of the contract in place.
TEST_P(RecordOutcomeTest, OneRecordAndOneResultSayTheSameWithTheContractMembers)
{
    const OutcomeCase& c = GetParam();
    std::string port = (dir_ / "no-such-port").string();
    if (!c.simArgs.empty()) port = AddDevice(c.simArgs).Path();
    const fs::path log = dir_ / "runs.jsonl";
    ChildProcess flash({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", port, "--json", "--log", log.string()},
                       kNoExtraPorts);
    if (c.interrupt) {
        ASSERT_TRUE(flash.WaitForStdout("\"status\":\"Programming ...\",\"percent\":5", kRunMs)) << flash.Stdout();
        flash.Signal(SIGINT);
    }
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), c.exitCode) << flash.Stdout() << flash.Stderr();

    const std::vector<std::string> out = SplitLines(flash.Stdout());
    ASSERT_FALSE(out.empty());
    for (const std::string& line : out) {
        const auto object = JsonReader(line).ParseDocument();
        ASSERT_TRUE(object) << line;
        EXPECT_EQ(Text(Member(*object, "schema_version")), "1.1") << line;
    }
    const auto result = JsonReader(out.back()).ParseDocument();
    ASSERT_TRUE(result);
    EXPECT_EQ(Text(Member(*result, "event")), "result");
    EXPECT_EQ(Text(Member(*result, "outcome")), c.outcome);

    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    ASSERT_EQ(records.size(), 1u) << ReadFileText(log);
    const auto record = JsonReader(records[0]).ParseDocument();
    ASSERT_TRUE(record) << records[0];
    EXPECT_EQ(Text(Member(*record, "outcome")), c.outcome);
    EXPECT_EQ(Text(Member(*record, "status")), Text(Member(*result, "status")));
    EXPECT_EQ(Member(*record, "exitCode")->Number(), Member(*result, "exitCode")->Number());
    EXPECT_EQ(Member(*record, "resultCode")->Number(), Member(*result, "resultCode")->Number());
    EXPECT_EQ(Text(Member(*record, "schema_version")), "1.1");
    EXPECT_EQ(Text(Member(*record, "tool_version")), NORVANE_EXPECTED_VERSION);
    EXPECT_TRUE(std::regex_match(Text(Member(*record, "event_id")), kUuidV4)) << records[0];
    EXPECT_TRUE(std::regex_match(Text(Member(*record, "run_id")), kUuidV4)) << records[0];
    EXPECT_NE(Text(Member(*record, "event_id")), Text(Member(*record, "run_id")));
    EXPECT_TRUE(std::regex_match(Text(Member(*record, "start")), kUtcMs)) << records[0];
    EXPECT_TRUE(std::regex_match(Text(Member(*record, "end")), kUtcMs)) << records[0];
    EXPECT_LE(Text(Member(*record, "start")), Text(Member(*record, "end")));
    // A pseudo-terminal has no USB place and no slot name.
    EXPECT_TRUE(test::IsNull(Member(*record, "physical_path")));
    EXPECT_TRUE(test::IsNull(Member(*record, "slot_label")));
    for (auto& device : devices_) device->End(true, kRunMs);
}

const OutcomeCase kOutcomeCases[] = {
    {"Success", {"--no-line-rate"}, false, kExitSuccess, "success"},
    {"Refused", {"--no-line-rate", "--refuse", "flash-block:3"}, false, kExitRefused, "refused"},
    {"Silent", {"--no-line-rate", "--silent-after", "1"}, false, kExitTimeout, "timeout"},
    {"Unplugged", {"--no-line-rate", "--unplug-at", "flash-block:2"}, false, kExitTimeout, "timeout"},
    {"MissingPort", {}, false, kExitPort, "port-error"},
    {"Interrupted", {"--once"}, true, kExitInterrupted, "interrupted"},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, RecordOutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The devices of one start share a run id; each record has its own event
// id; the port list's objects carry the version too.
TEST_F(RecordContractTest, DevicesOfOneStartShareTheRunIdAndNoEventIdRepeats)
{
    for (int i = 0; i < 3; ++i) AddDevice({"--no-line-rate"});
    const fs::path log = dir_ / "runs.jsonl";
    std::set<std::string> runIds;
    std::set<std::string> eventIds;
    for (int start = 0; start < 2; ++start) {
        std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--json", "--log", log.string()};
        for (const auto& device : devices_) args.insert(args.end(), {"--port", device->Path()});
        const RunResult run = RunProgram(args, kNoExtraPorts, kRunMs);
        EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    }
    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    ASSERT_EQ(records.size(), 6u);
    for (size_t i = 0; i < records.size(); ++i) {
        const auto record = JsonReader(records[i]).ParseDocument();
        ASSERT_TRUE(record) << records[i];
        runIds.insert(Text(Member(*record, "run_id")));
        eventIds.insert(Text(Member(*record, "event_id")));
        if (i % 3 != 0) {
            const auto first = JsonReader(records[i - i % 3]).ParseDocument();
            EXPECT_EQ(Text(Member(*record, "run_id")), Text(Member(*first, "run_id")));
        }
    }
    EXPECT_EQ(runIds.size(), 2u);
    EXPECT_EQ(eventIds.size(), 6u);

    const RunResult list = RunProgram({NORVANE_FLASH_BIN, "--list-ports", "--json"},
                                      {"NORVANE_EXTRA_PORTS=" + devices_[0]->Path() + "=ZKS-310 (simulated)"});
    EXPECT_NE(list.out.find("\"event\":\"port\""), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("\"schema_version\":\"1.1\""), std::string::npos) << list.out;
    for (auto& device : devices_) device->End(true, kRunMs);
}

// --log naming another device's port, a FIFO or a socket is a usage error
// found before any device is touched, and it does not hang on the FIFO.
TEST_F(RecordContractTest, LogThatIsNoFileIsAUsageErrorBeforeAnyDeviceIsTouched)
{
    DevsimProcess& first = AddDevice({"--no-line-rate"});
    DevsimProcess& second = AddDevice({"--no-line-rate"});
    DevsimProcess& bystander = AddDevice({"--no-line-rate"});
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const fs::path socketPath = dir_ / "socket";
    const test::ListeningSocket listener(socketPath);

    struct Case {
        std::vector<std::string> ports;
        std::string log;
        const char* kind;
    };
    const Case cases[] = {
        {{first.Path()}, bystander.Path(), "a character device"},
        {{first.Path(), second.Path()}, bystander.Path(), "a character device"},
        {{first.Path()}, fifo.string(), "a FIFO"},
        {{first.Path(), second.Path()}, socketPath.string(), "a socket"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--log", c.log};
        for (const std::string& port : c.ports) args.insert(args.end(), {"--port", port});
        const RunResult run = RunProgram(args, kNoExtraPorts, 20000);
        ASSERT_TRUE(run.ended) << "norvane-flash hung on --log " << c.log;
        EXPECT_EQ(run.exitCode, kExitUsage) << run.out << run.err;
        EXPECT_NE(run.err.find("cannot open the run log " + c.log + ": it is " + c.kind), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("must be a regular file"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Connecting"), std::string::npos) << run.out;
    }
    for (auto& device : devices_) {
        ASSERT_TRUE(device->End(true, kRunMs));
        EXPECT_NE(device->Summary().find("\"bytesReceived\": 0,"), std::string::npos) << device->Summary();
    }
}

// A folder whose name is long enough that each record is longer than
// PIPE_BUF, with a link to `target` at its end.
std::string LongLinkTo(const fs::path& dir, const std::string& target, const std::string& name)
{
    fs::path folder = dir / "long";
    for (int i = 0; i < 18; ++i) folder /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(folder);
    fs::create_symlink(target, folder / name);
    return (folder / name).string();
}

// Two benches, started at once, append records longer than the atomic-
// append limit to one log: every line parses and none is torn.
TEST_F(RecordContractTest, TwoProgramsAppendingToOneLogNeverTearARecord)
{
    for (int i = 0; i < 6; ++i) AddDevice({"--no-line-rate"});
    std::vector<std::string> ports;
    for (size_t i = 0; i < devices_.size(); ++i) {
        ports.push_back(LongLinkTo(dir_, devices_[i]->Path(), "port" + std::to_string(i)));
    }
    const fs::path log = dir_ / "runs.jsonl";
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<ChildProcess>> benches;
        for (size_t half = 0; half < 2; ++half) {
            std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--log", log.string()};
            for (size_t i = half * 3; i < half * 3 + 3; ++i) args.insert(args.end(), {"--port", ports[i]});
            benches.push_back(std::make_unique<ChildProcess>(args, kNoExtraPorts));
        }
        for (auto& bench : benches) {
            ASSERT_TRUE(bench->Wait(kRunMs));
            EXPECT_EQ(bench->ExitCode(), kExitSuccess) << bench->Stdout() << bench->Stderr();
        }
    }
    const std::string text = ReadFileText(log);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> records = SplitLines(text);
    ASSERT_EQ(records.size(), 6u * kRounds);
    std::set<std::string> eventIds;
    for (const std::string& line : records) {
        EXPECT_GT(line.size(), static_cast<size_t>(PIPE_BUF));
        const auto record = JsonReader(line).ParseDocument();
        ASSERT_TRUE(record) << "torn: " << line.substr(0, 120) << "...";
        eventIds.insert(Text(Member(*record, "event_id")));
        EXPECT_EQ(Text(Member(*record, "outcome")), "success");
    }
    EXPECT_EQ(eventIds.size(), records.size());
    for (auto& device : devices_) device->End(true, kRunMs);
}

// The log's disk is full: the device's result is still shown, the lost
// record is reported with exit code 1, and the log keeps no partial line;
// the next run, with room again, appends a whole record.
TEST_F(RecordContractTest, FullDiskCostsTheRecordNeverALine)
{
    test::SmallTmpfs disk(dir_ / "disk", 16 * 1024);
    if (!disk.Available()) GTEST_SKIP() << disk.Reason();
    const fs::path log = disk.Path() / "runs.jsonl";
    const std::string before = "{\"pad\":\"" + std::string(4000 - 11, 'x') + "\"}\n";
    std::ofstream(log, std::ios::binary) << before;
    ASSERT_TRUE(disk.Fill("filler"));
    DevsimProcess& device = AddDevice({"--no-line-rate"});

    const std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", device.Path(),
                                           "--log", log.string()};
    const RunResult full = RunProgram(args, kNoExtraPorts, kRunMs);
    EXPECT_EQ(full.exitCode, kExitInternal) << full.out << full.err;
    EXPECT_NE(full.out.find("Completed succesfully"), std::string::npos) << full.out;
    EXPECT_NE(full.err.find("cannot write the run log " + log.string() + ": No space left on device"),
              std::string::npos)
        << full.err;
    EXPECT_NE(full.err.find("the partial record was removed"), std::string::npos) << full.err;
    EXPECT_EQ(ReadFileText(log), before);

    fs::remove(disk.Path() / "filler");
    const RunResult room = RunProgram(args, kNoExtraPorts, kRunMs);
    EXPECT_EQ(room.exitCode, kExitSuccess) << room.out << room.err;
    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0] + "\n", before);
    EXPECT_TRUE(JsonReader(records[1]).ParseDocument()) << records[1];
    device.End(true, kRunMs);
}

}  // namespace
}  // namespace norvane
