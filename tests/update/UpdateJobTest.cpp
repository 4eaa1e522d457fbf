/*
 * Drives RunUpdate from start to finish and checks both what the sink was told and the outcome
 * that came back; separate tests cover SettleOutcome, ResultCodeStatus and ProgressPercent on
 * their own. A run test typically takes a request from MemoryRequest, adjusts it or configureLine,
 * and calls Run, which executes the job and applies the shared ending checks. The device is
 * injected through makeEngine, so the real KT_Comm works over a MemoryLine. Cancellation is timed
 * by setting an atomic flag from the sink's hooks, which fire inside the job.
 */
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "update/UpdateJob.h"
#include "update/UpdateStatusTexts.h"
#include "firmware/FirmwarePackage.h"
#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/update/RecordingSink.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using test::MemoryLine;
using test::RecordingSink;

// Compared character for character with the status for result code 1, so this spelling and the one
// in the status texts have to change together.
constexpr const char* kCompleted = "Completed succesfully - Please, Restart the device!";

// Computes the expected size the way the job does, by unpacking the entry and wrapping its
// segments, so the tests need no fixed byte counts when a firmware image is replaced.
uint32_t ImageTotal(int entryIndex)
{
    const FW_Entry& entry = BuiltInFirmware().at(static_cast<size_t>(entryIndex));
    FirmwareImage image = LoadFirmwarePackage(entry.data, entry.size);
    // Only the segment list is moved out; the image itself, with its buffer, stays in scope until
    // the size has been read.
    return SBF_Wrapper(std::move(image.segments)).TotalSize();
}

// Runs the job on an engine over an in-memory line and a hand-driven clock.
class UpdateJobTest : public ::testing::Test {
protected:
    // The device index doubles as the catalogue index of the model's flash image. The returned
    // request points at this fixture's clock and captures the fixture, so it must not outlive the
    // test.
    UpdateRequest MemoryRequest(int32_t deviceIndex = kDeviceIndexZKS310)
    {
        UpdateRequest request;
        request.deviceIndex = deviceIndex;
        request.portPath = "memory";
        request.clock = &clock;
        // The job calls this only when it reaches the connecting step, so configureLine may be
        // replaced at any time before Run. The path is ignored. The line and the engine share one
        // clock, because engineClock is the fixture's clock passed back through request.clock.
        request.makeEngine = [this](const std::string&, Clock& engineClock) {
            auto line = std::make_unique<MemoryLine>(clock);
            configureLine(*line);
            // The engine takes ownership of the line, so releasing the engine also destroys the
            // line.
            return std::make_unique<KT_Comm>(std::move(line), engineClock);
        };
        return request;
    }

    // Every run in this fixture goes through here. It replaces sink.onFinished, so a test that
    // sets that hook beforehand loses it; onStatus and onProgress are left alone for the tests to
    // use.
    void Run(const UpdateRequest& request)
    {
        sink.onFinished = [this] {
            // The engine, and with it the line and the resolution request,
            // must be gone before the finished notification.
            resolutionHeldAtFinish = clock.ResolutionRequests() != clock.ResolutionReleases();
        };
        // The outcome is stored only after RunUpdate returns, so hooks that fire during the run
        // still see the default outcome.
        sink.outcome = RunUpdate(request, sink);
        ExpectFinishedOnceLast();
    }

    // Holds for successful, failed and cancelled runs alike, since the job has a single ending. A
    // failing ASSERT here leaves only this helper; the calling test carries on, which is why the
    // tests guard their own indexing.
    void ExpectFinishedOnceLast() const
    {
        // One status and the finished event are the least a run can report, and back() below needs
        // a non-empty list.
        ASSERT_GE(sink.events.size(), 2u);
        EXPECT_EQ(sink.FinishedCount(), 1);
        EXPECT_EQ(sink.events.back().kind, RecordingSink::Kind::Finished);
        // The flag keeps its initial false if the hook never ran, so this check relies on the
        // count above to prove that Finished was called.
        EXPECT_FALSE(resolutionHeldAtFinish);
        // The outcome repeats the last status shown.
        EXPECT_EQ(sink.outcome.statusText, sink.Statuses().back().text);
    }

    ManualClock clock;
    // Default device: it accepts everything. Tests overwrite this to make the line refuse, stay
    // silent or cut a write short.
    std::function<void(MemoryLine&)> configureLine = [](MemoryLine& line) {
        line.AcceptEverything();
    };
    // Declared after the clock it points to, so it is destroyed first.
    RecordingSink sink{&clock};
    bool resolutionHeldAtFinish = false;
};

// Pins the whole sequence of a good run: three opening statuses at 0 percent, one status per
// progress call, then the result.
TEST_F(UpdateJobTest, SuccessfulRunReportsEveryStepInOrder)
{
    Run(MemoryRequest());

    const std::vector<RecordingSink::Event> statuses = sink.Statuses();
    // Three opening statuses, at least one block and the result make five. This also keeps the
    // unsigned subtractions below from wrapping.
    ASSERT_GE(statuses.size(), 5u);
    EXPECT_EQ(statuses[0].text, "Decompressing Firmware ...");
    EXPECT_EQ(statuses[1].text, "Connecting to device ...");
    EXPECT_EQ(statuses[2].text, "Programming ...");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(statuses[i].percent, 0) << i;
    }
    // The 50 ms pauses come between the first three statuses.
    EXPECT_GE(statuses[1].timeMs - statuses[0].timeMs, 50u);
    // The lower bound leaves room for the clock to advance by more than the pause itself.
    EXPECT_GE(statuses[2].timeMs - statuses[1].timeMs, 50u);

    // One "Programming ..." per block, rising to 100, then the result.
    const size_t programmingCount = statuses.size() - 4;
    // The four statuses left out are the three opening ones and the result. The job posts one
    // status for each Progress call, so the two counts must agree.
    EXPECT_EQ(programmingCount, sink.progress.size());
    int32_t previous = 0;
    for (size_t i = 3; i < statuses.size() - 1; ++i) {
        EXPECT_EQ(statuses[i].text, "Programming ...");
        // Equal neighbours are allowed, because a block smaller than one percent of the total can
        // leave the rounded value unchanged.
        EXPECT_GE(statuses[i].percent, previous);
        previous = statuses[i].percent;
    }
    EXPECT_EQ(statuses[statuses.size() - 2].percent, 100);
    EXPECT_EQ(statuses.back().text, kCompleted);
    EXPECT_EQ(statuses.back().percent, 100);

    // Progress runs over both images as one total: the loader's bytes plus the model's flash
    // bytes.
    const uint32_t loaderBytes = ImageTotal(kLoaderEntryIndex);
    const uint32_t total = loaderBytes + ImageTotal(kDeviceIndexZKS310);
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.front().total, total);
    EXPECT_EQ(sink.progress.back().bytesSoFar, total);
    // The percentage once the loader is written (4296 of 114589 bytes).
    for (size_t i = 0; i < sink.progress.size(); ++i) {
        if (sink.progress[i].bytesSoFar == loaderBytes) {
            // Three statuses precede the first block, so progress[i] pairs with statuses[3 + i].
            // With the sizes above, 4296 * 100 / 114589 is 3.7, shown as 3.
            EXPECT_EQ(statuses[3 + i].percent, ProgressPercent(loaderBytes, total));
        }
    }

    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Success);
    EXPECT_EQ(sink.outcome.resultCode, 1u);
    EXPECT_TRUE(sink.outcome.detail.empty());
}

// The total gives away which image was chosen: the loader is the same for both models, so only the
// flash part can make the difference.
TEST_F(UpdateJobTest, ModelImageFollowsTheDeviceIndex)
{
    Run(MemoryRequest(kDeviceIndexZKM420));
    ASSERT_FALSE(sink.progress.empty());
    EXPECT_EQ(sink.progress.back().total,
              ImageTotal(kLoaderEntryIndex) + ImageTotal(kDeviceIndexZKM420));
    EXPECT_EQ(sink.Statuses().back().text, kCompleted);
}

// Device behaviours that end a run with an engine result code.
struct DeviceFailureCase {
    // Becomes the suffix of the test name, so it must be unique within the suite and use only
    // letters, digits and underscores.
    const char* name;
    std::function<void(MemoryLine&)> configure;
    const char* statusText;
    UpdateOutcomeKind kind;
    uint32_t resultCode;
};

// UpdateJobTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class UpdateJobDeviceFailureTest : public UpdateJobTest,
                                   public ::testing::WithParamInterface<DeviceFailureCase> {};

// Checks the side the user sees: the final text comes from the result code alone, whatever the
// engine itself had to say.
TEST_P(UpdateJobDeviceFailureTest, EndsWithTheResultTextOnly)
{
    // Must be set before Run, since the line is configured when the job makes its engine.
    configureLine = GetParam().configure;
    Run(MemoryRequest());

    const std::vector<RecordingSink::Event> statuses = sink.Statuses();
    // Three opening statuses and the result; a refusal can come before any block has been
    // reported.
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses[2].text, "Programming ...");
    EXPECT_EQ(statuses.back().text, GetParam().statusText);
    // A failure drops back to 0, whatever percentage had been reached.
    EXPECT_EQ(statuses.back().percent, 0);
    // The engine's own failure message never reaches the user.
    for (const RecordingSink::Event& status : statuses) {
        // These two fragments occur in the engine messages listed for the outcome tests below,
        // such as "Debug On command failed" and "RS-Port write error", so finding either would
        // mean one had leaked into a status.
        EXPECT_EQ(status.text.find("failed"), std::string::npos) << status.text;
        EXPECT_EQ(status.text.find("RS-Port"), std::string::npos) << status.text;
    }
    EXPECT_EQ(sink.outcome.kind, GetParam().kind);
    EXPECT_EQ(sink.outcome.resultCode, GetParam().resultCode);
}

INSTANTIATE_TEST_SUITE_P(
    Results, UpdateJobDeviceFailureTest,
    ::testing::Values(
        DeviceFailureCase{"DebugOnRefused", [](MemoryLine& line) { line.RefuseCommand(0); },
                          "Error: Request refused", UpdateOutcomeKind::Refused, 7},
        DeviceFailureCase{"RamBlockRefused", [](MemoryLine& line) { line.RefuseCommand(4); },
                          "Error: Request refused", UpdateOutcomeKind::Refused, 7},
        DeviceFailureCase{"Silent",
                          [](MemoryLine& line) {
                              // An empty optional means that the device sends no reply at all, as
                              // opposed to a refusal, which is a reply.
                              line.SetDevice([](const MemoryLine::DeviceCommand&) {
                                  return std::optional<MemoryLine::DeviceReply>();
                              });
                          },
                          "Error: Timeout", UpdateOutcomeKind::Timeout, 6},
        DeviceFailureCase{"ShortWrite",
                          [](MemoryLine& line) {
                              // The device stays willing throughout, so the cut write is what ends
                              // the run. The user sees the same timeout text as for a silent
                              // device.
                              line.AcceptEverything();
                              line.ShortWriteAfter(2);
                          },
                          "Error: Timeout", UpdateOutcomeKind::Timeout, 6}),
    [](const ::testing::TestParamInfo<DeviceFailureCase>& info) { return info.param.name; });

// What RunUpdate returns for each way a device ends a run: the kind, the
// result code, the status text shown last, and the engine's own message
// (which command or block, or that a write failed), which no status shows.
struct ReturnedOutcomeCase {
    const char* name;
    std::function<void(MemoryLine&)> configure;
    UpdateOutcomeKind kind;
    uint32_t resultCode;
    const char* statusText;
    // Only the beginning is compared, because the rest of a message can name a position, such as
    // "1, Write Offset $2ee".
    const char* engineMessageStart;  // empty: the engine gave none
};

class UpdateJobOutcomeTest : public UpdateJobTest, public ::testing::WithParamInterface<ReturnedOutcomeCase> {};

// Checks the side the caller sees. Silent and ShortWrite share kind, code and status text, so the
// engine message is the only thing that tells them apart.
TEST_P(UpdateJobOutcomeTest, ReturnsKindCodeStatusAndTheEngineMessage)
{
    configureLine = GetParam().configure;
    Run(MemoryRequest());

    const UpdateOutcome& outcome = sink.outcome;
    EXPECT_EQ(outcome.kind, GetParam().kind);
    EXPECT_EQ(outcome.resultCode, GetParam().resultCode);
    EXPECT_EQ(outcome.statusText, GetParam().statusText);
    EXPECT_EQ(outcome.portFailure, PortOpenFailure::None);
    // The detail is filled only by failures raised as exceptions. These runs end through a result
    // code, so it stays empty and FailureDetail has to fall back on the engine message.
    EXPECT_TRUE(outcome.detail.empty()) << outcome.detail;
    const std::string start = GetParam().engineMessageStart;
    if (start.empty()) {
        EXPECT_TRUE(outcome.engineMessage.empty()) << outcome.engineMessage;
    } else {
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix test.
        EXPECT_EQ(outcome.engineMessage.rfind(start, 0), 0u) << outcome.engineMessage;
    }
    EXPECT_EQ(FailureDetail(outcome), outcome.engineMessage);
}

// A device that answers every command but refuses the `refused`-th flash block (1-based).
std::function<void(MemoryLine&)> RefuseFlashBlock(int refused)
{
    return [refused](MemoryLine& line) {
        // The counter lives in the device closure, hence mutable, and starts at 0 each time a line
        // is configured, so runs don't influence one another.
        line.SetDevice([refused, flashBlocks = 0](const MemoryLine::DeviceCommand& command) mutable {
            // The code is tested first, so the counter moves only for command 0x10. With refused =
            // 3, the first two such commands are accepted, the third is refused, and other
            // commands in between don't count.
            const bool refuse = command.code == 0x10 && ++flashBlocks == refused;
            return std::optional<MemoryLine::DeviceReply>(
                MemoryLine::DeviceReply{refuse ? MemoryLine::kRefused : MemoryLine::kAccepted, 0});
        });
    };
}

INSTANTIATE_TEST_SUITE_P(
    Ends, UpdateJobOutcomeTest,
    ::testing::Values(
        ReturnedOutcomeCase{"Success", [](MemoryLine& line) { line.AcceptEverything(); },
                            UpdateOutcomeKind::Success, 1, kCompleted, ""},
        ReturnedOutcomeCase{"DebugOnRefused", [](MemoryLine& line) { line.RefuseCommand(0); },
                            UpdateOutcomeKind::Refused, 7, "Error: Request refused", "Debug On command failed"},
        ReturnedOutcomeCase{"RamBlockRefused", [](MemoryLine& line) { line.RefuseCommand(4); },
                            UpdateOutcomeKind::Refused, 7, "Error: Request refused",
                            "RamWrite failed at RAM Segment "},
        ReturnedOutcomeCase{"ThirdFlashBlockRefused", RefuseFlashBlock(3), UpdateOutcomeKind::Refused, 7,
                            "Error: Request refused", "FlashWrite failed at Segment "},
        ReturnedOutcomeCase{"Silent",
                            [](MemoryLine& line) {
                                // With no reply there is nothing for the engine to report, so the
                                // expected engine message is empty.
                                line.SetDevice([](const MemoryLine::DeviceCommand&) {
                                    return std::optional<MemoryLine::DeviceReply>();
                                });
                            },
                            UpdateOutcomeKind::Timeout, 6, "Error: Timeout", ""},
        ReturnedOutcomeCase{"ShortWrite",
                            [](MemoryLine& line) {
                                line.AcceptEverything();
                                line.ShortWriteAfter(2);
                            },
                            UpdateOutcomeKind::Timeout, 6, "Error: Timeout", "RS-Port write error - Check cabling"}),
    [](const ::testing::TestParamInfo<ReturnedOutcomeCase>& info) { return info.param.name; });

// Leaves makeEngine unset, so the job builds its KT_Comm from the path and really tries to open
// it. The failure arrives as a PortOpenError, which the job tells apart from other exceptions in
// order to keep the reason.
TEST_F(UpdateJobTest, UnopenablePortFailsRightAfterConnecting)
{
    UpdateRequest request;
    request.deviceIndex = kDeviceIndexZKS310;
    request.portPath = "/dev/norvane-no-such-port";
    request.clock = &clock;
    Run(request);

    // The full list also proves that the programming step was never announced.
    EXPECT_EQ(sink.StatusTexts(),
              (std::vector<std::string>{"Decompressing Firmware ...", "Connecting to device ...",
                                        "Error: Could not open port"}));
    EXPECT_EQ(sink.Statuses().back().percent, 0);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::PortError);
    EXPECT_EQ(sink.outcome.portFailure, PortOpenFailure::Missing);
    EXPECT_EQ(sink.outcome.detail, "Could not open port");
    // No engine result was ever shown, so the code keeps its initial value; 0 here means that
    // there was none.
    EXPECT_EQ(sink.outcome.resultCode, 0u);
}

// A catalogue whose entry `brokenEntry` holds a package that cannot unpack.
struct BrokenPackageCase {
    const char* name;
    // Index into the catalogue: either the loader's entry or that of the model being updated, as
    // an entry the run doesn't load would go unnoticed.
    int brokenEntry;
    std::vector<uint8_t> package;
};

class UpdateJobBrokenPackageTest : public UpdateJobTest,
                                   public ::testing::WithParamInterface<BrokenPackageCase> {};

// Both images are unpacked before the engine is made, so a bad flash image stops the run as early
// as a bad loader does.
TEST_P(UpdateJobBrokenPackageTest, ShowsTheLoadersMessageAndNeverConnects)
{
    // Works on a copy, so that the built-in catalogue stays intact for the other tests.
    FirmwareCatalogue catalogue = BuiltInFirmware();
    const std::vector<uint8_t>& package = GetParam().package;
    // The entry only points at the bytes. They belong to the test parameter, which lives for the
    // whole test and so outlasts the run.
    catalogue.at(static_cast<size_t>(GetParam().brokenEntry)).data = package.data();
    catalogue.at(static_cast<size_t>(GetParam().brokenEntry)).size =
        static_cast<uint32_t>(package.size());
    UpdateRequest request = MemoryRequest();
    request.firmware = &catalogue;
    bool engineMade = false;
    // The original factory is copied before it is replaced; calling request.makeEngine from inside
    // the wrapper would make it call itself without end.
    auto makeEngine = request.makeEngine;
    request.makeEngine = [&](const std::string& path, Clock& engineClock) {
        engineMade = true;
        return makeEngine(path, engineClock);
    };
    Run(request);

    EXPECT_FALSE(engineMade);
    EXPECT_FALSE(sink.outcome.detail.empty());
    // The message is taken from the outcome instead of being spelled out, so this checks that
    // status and detail agree without fixing the loader's wording.
    EXPECT_EQ(sink.StatusTexts(), (std::vector<std::string>{"Decompressing Firmware ...",
                                                            "Error: " + sink.outcome.detail}));
    EXPECT_EQ(sink.Statuses().back().percent, 0);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::PackageError);
}

// Keeps the first keepBytes bytes. The minimum stops the copy at the end of the entry if the
// package is shorter than that.
std::vector<uint8_t> TruncatedPackage(int entryIndex, size_t keepBytes)
{
    const FW_Entry& entry = BuiltInFirmware().at(static_cast<size_t>(entryIndex));
    return std::vector<uint8_t>(entry.data, entry.data + std::min<size_t>(keepBytes, entry.size));
}

// Keeps the length and the first 14 bytes, then alters bytes 14, 21, 28 and so on. An XOR with a
// non-zero value changes every byte it touches, so the damage can't cancel out.
std::vector<uint8_t> CorruptedPackage(int entryIndex)
{
    const FW_Entry& entry = BuiltInFirmware().at(static_cast<size_t>(entryIndex));
    std::vector<uint8_t> bytes(entry.data, entry.data + entry.size);
    for (size_t i = 14; i < bytes.size(); i += 7) {
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ 0xA5);
    }
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Packages, UpdateJobBrokenPackageTest,
    ::testing::Values(BrokenPackageCase{"LoaderTruncated", kLoaderEntryIndex,
                                        TruncatedPackage(kLoaderEntryIndex, 10)},
                      BrokenPackageCase{"FlashTruncated", kDeviceIndexZKS310,
                                        TruncatedPackage(kDeviceIndexZKS310, 200)},
                      BrokenPackageCase{"FlashCorrupted", kDeviceIndexZKS310,
                                        CorruptedPackage(kDeviceIndexZKS310)},
                      BrokenPackageCase{"Empty", kDeviceIndexZKS310, {}}),
    [](const ::testing::TestParamInfo<BrokenPackageCase>& info) { return info.param.name; });

// Dropped input is hooked on the engine itself, before the job looks for a port, so this trace
// doesn't depend on the engine having one.
TEST_F(UpdateJobTest, ReceiveTraceShowsTheBytesDroppedBeforeACommand)
{
    // Reset answered twice: the second acceptance is dropped before the first
    // RAM block goes out, and the trace says so.
    configureLine = [](MemoryLine& line) {
        line.SetDevice([](const MemoryLine::DeviceCommand& command) -> std::optional<MemoryLine::DeviceReply> {
            std::vector<uint8_t> reply = MemoryLine::kAccepted;
            if (command.code == 0x20) {
                // Sends the acceptance twice in one reply: the engine reads the first as its
                // answer and the second is left over.
                reply.insert(reply.end(), MemoryLine::kAccepted.begin(), MemoryLine::kAccepted.end());
            }
            return MemoryLine::DeviceReply{reply, 0};
        });
    };
    UpdateRequest request = MemoryRequest();
    std::vector<std::string> trace;
    // The text must be copied here, because the pointer refers to a temporary string that is gone
    // once the callback returns.
    request.receiveTrace = [&trace](const char* line) { trace.emplace_back(line); };
    Run(request);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Success);
    // Comparing the whole list shows that nothing else was dropped in the run. The three bytes are
    // one complete acceptance.
    EXPECT_EQ(trace, (std::vector<std::string>{"dropped 3 unread bytes: 03 0C F1"}));
}

// The flag is set from the start, but the job first looks at it after unpacking, so the
// decompressing status still appears and the connecting one doesn't. The exception is raised in
// the unpacking step and is first recorded as a package error; settling the outcome then turns it
// into Interrupted.
TEST_F(UpdateJobTest, CancelBeforeConnectingEndsInterrupted)
{
    std::atomic<bool> cancel{true};
    UpdateRequest request = MemoryRequest();
    request.cancel = &cancel;
    Run(request);

    EXPECT_EQ(sink.StatusTexts(), (std::vector<std::string>{"Decompressing Firmware ...",
                                                            "Error: Interrupted"}));
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Interrupted);
}

TEST_F(UpdateJobTest, CancelDuringProgrammingEndsInterrupted)
{
    std::atomic<bool> cancel{false};
    UpdateRequest request = MemoryRequest();
    request.cancel = &cancel;
    // Fires inside the first Progress call, so the request arrives when programming is already
    // under way. Later calls would only set the flag again.
    sink.onProgress = [&cancel](uint32_t) { cancel = true; };
    Run(request);

    const std::vector<RecordingSink::Event> statuses = sink.Statuses();
    EXPECT_EQ(statuses.back().text, "Error: Interrupted");
    EXPECT_EQ(statuses.back().percent, 0);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Interrupted);
    for (const RecordingSink::Event& status : statuses) {
        EXPECT_NE(status.text, kCompleted);
    }
}

// The job samples the cancel flag once, just before it posts the result. The hook sets it during
// that very post, so the sample is already false and the outcome stays Refused. Sampling after the
// post would turn it into Interrupted.
TEST_F(UpdateJobTest, CancelAfterTheRunEndedChangesNothing)
{
    // Ctrl-C while the refusal (of the fifth RAM block) is on its way to the
    // screen: the run ended by the refusal, and says so everywhere (status,
    // kind, record, exit code).
    configureLine = [](MemoryLine& line) { line.RefuseCommand(6); };
    std::atomic<bool> cancel{false};
    UpdateRequest request = MemoryRequest();
    request.cancel = &cancel;
    sink.onStatus = [&cancel](const std::string& text) {
        if (text == "Error: Request refused") cancel = true;
    };
    Run(request);

    // Proves that the hook really fired; without it the checks below would also pass on a run that
    // was never cancelled.
    ASSERT_TRUE(cancel);
    EXPECT_EQ(sink.outcome.kind, UpdateOutcomeKind::Refused);
    EXPECT_EQ(sink.outcome.statusText, "Error: Request refused");
    EXPECT_EQ(sink.outcome.engineMessage, "RamWrite failed at RAM Segment 1, Write Offset $2ee");
}

// The cancel rule: whatever ended a run that was asked to stop, it counts as
// interrupted unless it succeeded.
TEST(SettleOutcomeTest, ACancelledRunThatDidNotSucceedIsInterrupted)
{
    // Listed by hand, so a new kind has to be added here to be covered.
    const UpdateOutcomeKind kinds[] = {UpdateOutcomeKind::Success,   UpdateOutcomeKind::PackageError,
                                       UpdateOutcomeKind::PortError, UpdateOutcomeKind::Refused,
                                       UpdateOutcomeKind::Timeout,   UpdateOutcomeKind::Busy,
                                       UpdateOutcomeKind::Interrupted, UpdateOutcomeKind::Internal};
    for (const UpdateOutcomeKind kind : kinds) {
        UpdateOutcome outcome;
        outcome.kind = kind;
        outcome.statusText = "text";
        EXPECT_EQ(SettleOutcome(outcome, false).kind, kind);
        const UpdateOutcome settled = SettleOutcome(outcome, true);
        // Refused becomes Interrupted, for example, while Success stays Success, because the
        // device was fully programmed by then.
        EXPECT_EQ(settled.kind, kind == UpdateOutcomeKind::Success ? kind : UpdateOutcomeKind::Interrupted);
        EXPECT_EQ(settled.statusText, "text") << "the status shown stays as it was";
    }
}

// Result code texts.
struct ResultCase {
    uint32_t code;
    const char* text;
    int32_t percent;
    UpdateOutcomeKind kind;
};

class ResultCodeStatusTest : public ::testing::TestWithParam<ResultCase> {};

TEST_P(ResultCodeStatusTest, MapsToTextPercentAndKind)
{
    const ResultStatus status = ResultCodeStatus(GetParam().code);
    // Compares the characters, as a plain comparison of two C strings would compare their
    // addresses.
    EXPECT_STREQ(status.text, GetParam().text);
    EXPECT_EQ(status.percent, GetParam().percent);
    EXPECT_EQ(status.kind, GetParam().kind);
}

// Codes 1 and 5 to 7 have texts of their own. Code 4 is the internal error, and 0, 2, 8 and the
// largest 32-bit value show that codes without a meaning end up there too.
INSTANTIATE_TEST_SUITE_P(
    Codes, ResultCodeStatusTest,
    ::testing::Values(ResultCase{1, kCompleted, 100, UpdateOutcomeKind::Success},
                      ResultCase{4, "Error: Internal error", 0, UpdateOutcomeKind::Internal},
                      ResultCase{5, "Error: COM Busy", 0, UpdateOutcomeKind::Busy},
                      ResultCase{6, "Error: Timeout", 0, UpdateOutcomeKind::Timeout},
                      ResultCase{7, "Error: Request refused", 0, UpdateOutcomeKind::Refused},
                      ResultCase{0, "Error: Internal error", 0, UpdateOutcomeKind::Internal},
                      ResultCase{2, "Error: Internal error", 0, UpdateOutcomeKind::Internal},
                      ResultCase{8, "Error: Internal error", 0, UpdateOutcomeKind::Internal},
                      ResultCase{0xFFFFFFFFu, "Error: Internal error", 0,
                                 UpdateOutcomeKind::Internal}));

// Percentage arithmetic.
struct PercentCase {
    uint32_t bytesSoFar;
    uint32_t total;
    int32_t percent;
};

class ProgressPercentTest : public ::testing::TestWithParam<PercentCase> {};

// Rounding down keeps 100 for the real end: 114588 of 114589 bytes is 99.999 percent and must show
// as 99.
TEST_P(ProgressPercentTest, RoundsDown)
{
    EXPECT_EQ(ProgressPercent(GetParam().bytesSoFar, GetParam().total), GetParam().percent);
}

// For 50000000 of 100000000 the product is 5000000000; cut to 32 bits it would be 705032704 and
// give 7 instead of 50. A total of 0 must not lead to a division.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressPercentTest,
    ::testing::Values(PercentCase{0, 114589, 0},
                      PercentCase{4296, 114589, 3},      // the loader of a ZKS-310 run
                      PercentCase{114588, 114589, 99},   // one byte before the end
                      PercentCase{114589, 114589, 100},  // at the end
                      PercentCase{4296, 136513, 3},      // the loader of a ZKM-420 run
                      PercentCase{136512, 136513, 99},
                      // Past 42.9 MB a 32-bit product would wrap.
                      PercentCase{50000000, 100000000, 50},
                      PercentCase{0xFFFFFFFFu, 0xFFFFFFFFu, 100},
                      PercentCase{10, 0, 0},             // no total: nothing to show
                      PercentCase{200, 100, 100}));      // never beyond 100

}  // namespace
}  // namespace norvane
