// Whole runs over a pseudo-terminal against the simulated device, with both
// built-in images, clean and with injected faults. Real time: every check on
// time is a generous upper bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "tests/protocol/SimulatedDevice.h"

namespace norvane {
namespace {

using test::BuiltInImage;
using test::ExpectedFlash;
using test::RamHoldsLoader;
using test::Select;

// Upper limit for the simulator to notice that the run is over. This wait comes after the run time
// is taken, so it does not count against a case's time bound.
constexpr uint32_t kRunEndWaitMs = 5000;

// Everything a test may check after a run, copied out of the simulator before it stops. The
// results are a list, not a single code, so that a callback that came twice or not at all is seen.
struct RunOutcome {
    std::vector<uint32_t> results;
    std::vector<std::string> messages;
    double seconds = 0;
    std::vector<uint8_t> flash;
    std::vector<uint8_t> ram;
    SimSummary summary;
};

// Starts a fresh simulator with the given faults, runs the engine once against its pseudo-terminal
// and collects both sides' view. Any index other than the ZKS-310's selects the ZKM-420. The clock
// is held by reference and must outlive the call; a test passes its own to observe how the engine
// waits.
RunOutcome RunAgainstSimulator(int deviceIndex, const FaultPlan& faults, Clock& clock = SystemClock())
{
    SimConfig config;
    config.model = deviceIndex == kDeviceIndexZKS310 ? "ZKS-310" : "ZKM-420";
    config.lineRate = false;
    config.faults = faults;
    PtySimulator sim(config);
    sim.Start();

    const SBF_Wrapper& flash = *BuiltInImage(deviceIndex).wrapper;
    const SBF_Wrapper& loader = *BuiltInImage(kLoaderEntryIndex).wrapper;
    RunOutcome outcome;
    const auto start = std::chrono::steady_clock::now();
    {
        // The engine lives only in this block, so it is destroyed before the simulator is asked to
        // wait for the end of the run. Its callbacks write into the outcome, which therefore has
        // to be declared outside.
        KT_Comm engine(sim.SlavePath(), clock);
        engine.OnMessage = [&](const char* text) { outcome.messages.emplace_back(text); };
        engine.ProgramDevice(flash, loader, [&](uint32_t code) { outcome.results.push_back(code); });
    }
    // The time includes opening and tearing down the engine, but not the wait for the simulator.
    outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Memory and counters are read only after this wait, so that the simulator can finish handling
    // what the engine sent last.
    sim.WaitForRunEnd(kRunEndWaitMs);
    outcome.flash = sim.Flash();
    outcome.ram = sim.Ram();
    outcome.summary = sim.Summary();
    sim.Stop();
    return outcome;
}

class SimulatedRun : public ::testing::TestWithParam<int> {};

// The clean run. A result of 1 alone would not do: flash is compared over its full size, erased
// parts included, and the counters show that no retry or refusal was hidden behind the success.
TEST_P(SimulatedRun, ProgramsExactlyTheImage)
{
    const int device = GetParam();
    const RunOutcome outcome = RunAgainstSimulator(device, FaultPlan{});
    RecordProperty("run_ms", static_cast<int>(outcome.seconds * 1000));
    ASSERT_EQ(outcome.results, (std::vector<uint32_t>{1}));
    EXPECT_TRUE(outcome.messages.empty());
    // The comparison is wrapped in EXPECT_TRUE so that a mismatch prints the message below instead
    // of bytes from two large vectors.
    EXPECT_TRUE(outcome.flash == ExpectedFlash(*BuiltInImage(device).wrapper))
        << "flash differs from the image (or is not erased elsewhere)";
    EXPECT_TRUE(RamHoldsLoader(outcome.ram, *BuiltInImage(kLoaderEntryIndex).wrapper));
    EXPECT_EQ(outcome.summary.erases, 1u);
    EXPECT_EQ(outcome.summary.refusals, 0u);
    EXPECT_EQ(outcome.summary.checksumErrors, 0u);
    EXPECT_LT(outcome.seconds, 30.0);
}

// GoogleTest accepts only letters, digits and underscores in these names, so the models appear
// without their hyphen.
INSTANTIATE_TEST_SUITE_P(BothModels, SimulatedRun, ::testing::Values(kDeviceIndexZKS310, kDeviceIndexZKM420),
                         [](const auto& info) { return info.param == kDeviceIndexZKS310 ? "ZKS310" : "ZKM420"; });

// A selector with nothing set, for the faults that are to hit every reply and not one chosen
// command.
CommandSelector All() { return CommandSelector{}; }

struct FaultCase {
    const char* name;
    int device;
    FaultPlan faults;
    uint32_t result;
    const char* message;   // the one message expected, or nullptr for none
    double maxSeconds;     // generous bound: a run must never hang past its limits
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

// Lets a case set just the faults it needs, inside the parameter list, and leaves the rest of the
// plan at its defaults. It takes a plain function pointer, so the lambdas passed in cannot capture
// anything.
FaultPlan Plan(void (*fill)(FaultPlan&))
{
    FaultPlan plan;
    fill(plan);
    return plan;
}

class SimulatedFault : public ::testing::TestWithParam<FaultCase> {};

// Ties the reported result to the real flash content in both directions: 1 needs a flash equal to
// the image, and every other code needs one that differs. A new case with a failing result must
// therefore stop the run before the last block is written.
TEST_P(SimulatedFault, EndsWithTheRightResultAndNeverClaimsADifferentFlash)
{
    const FaultCase& c = GetParam();
    const RunOutcome outcome = RunAgainstSimulator(c.device, c.faults);
    RecordProperty("run_ms", static_cast<int>(outcome.seconds * 1000));
    // This has to be an ASSERT, since the lines below read element 0.
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0], c.result);
    // A null message skips the comparison. RefusedFlashBlock40 uses this: its result and flash are
    // checked, its message text is not.
    if (c.message != nullptr) {
        EXPECT_EQ(outcome.messages, (std::vector<std::string>{c.message}));
    }
    EXPECT_LT(outcome.seconds, c.maxSeconds);
    const bool flashMatches = outcome.flash == ExpectedFlash(*BuiltInImage(c.device).wrapper);
    if (outcome.results[0] == kResultSuccess) {
        EXPECT_TRUE(flashMatches) << "success reported with a flash that differs from the image";
    } else {
        EXPECT_FALSE(flashMatches) << "a failed run cannot have written the whole image";
    }
}

// The cases fall into three groups. Refusals end with 7, silence or an unplugged line with 6, and
// disturbances the engine has to read past, such as noise or split replies, still end with 1. The
// offset $fa is 250, one full RAM block: the third block overall is the second one of segment 1.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimulatedFault,
    ::testing::Values(
        FaultCase{"RefusedDebugOn", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.refuse = Select(CommandKind::DebugOn); }), 7,
                  "Debug On command failed", 20},
        FaultCase{"RefusedThirdRamBlock", kDeviceIndexZKM420,
                  Plan([](FaultPlan& p) { p.refuse = Select(CommandKind::RamWrite, 3); }), 7,
                  "RamWrite failed at RAM Segment 1, Write Offset $fa", 20},
        FaultCase{"RefusedErase", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.refuse = Select(CommandKind::Erase); }), 7,
                  "Erase command failed", 20},
        FaultCase{"RefusedFlashBlock40", kDeviceIndexZKM420,
                  Plan([](FaultPlan& p) { p.refuse = Select(CommandKind::FlashWrite, 40); }), 7, nullptr, 20},
        FaultCase{"SilentFromSecondRamBlock", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.silentFrom = Select(CommandKind::RamWrite, 2); }), 6, nullptr, 20},
        FaultCase{"UnpluggedMidFlash", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.unplugAt = Select(CommandKind::FlashWrite, 30); }), 6, nullptr, 20},
        FaultCase{"ZeroFillBeforeEveryReply", kDeviceIndexZKM420,
                  Plan([](FaultPlan& p) { p.zeroFill = FaultPlan::ZeroFill{All(), 7}; }), 1, nullptr, 30},
        FaultCase{"BadChecksumBeforeEveryReply", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.badChecksumFirst = All(); }), 1, nullptr, 30},
        FaultCase{"EmptyAndUnexpectedRepliesFirst", kDeviceIndexZKM420,
                  Plan([](FaultPlan& p) {
                      p.emptyReplyFirst = All();
                      // The code 0x0D answers no command, so the engine must go on waiting for the
                      // acceptance that follows.
                      p.unexpectedCodeFirst = FaultPlan::UnexpectedCode{All(), 0x0D};
                  }),
                  1, nullptr, 30},
        FaultCase{"NoiseBeforeEveryReply", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.noise = FaultPlan::Noise{8}; }), 1, nullptr, 30},
        FaultCase{"SplitReplies", kDeviceIndexZKM420,
                  Plan([](FaultPlan& p) { p.splitReplies = FaultPlan::Split{All(), 2}; }), 1, nullptr, 30},
        FaultCase{"SlowButTimelyFlashReply", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) {
                      // A flash block may take up to 5000 ms to be answered, so 3500 ms is still
                      // in time. Reset in the next case has only 2000 ms, and a reply after 3000
                      // ms ends the run with 6.
                      p.delayReply = FaultPlan::Delay{Select(CommandKind::FlashWrite, 3), 3500};
                  }),
                  1, nullptr, 30},
        FaultCase{"ResetReplyTooLate", kDeviceIndexZKS310,
                  Plan([](FaultPlan& p) { p.delayReply = FaultPlan::Delay{Select(CommandKind::Reset), 3000}; }), 6,
                  nullptr, 20}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- stale replies ----------------------------------------------------------

// Where the last block of an image starts: its segment and offset in it, and
// how many blocks of at most `maxBytes` the image makes (an empty segment is
// one empty block).
struct LastBlock {
    uint32_t blocks = 0;
    int32_t segment = 0;
    uint32_t offset = 0;
};

// Walks the image in the engine's block order. Segments of 3 and 510 bytes with a limit of 500
// give three blocks, the last in segment 1 at offset 500. A segment of exactly 500 bytes stays one
// block, because the offset then equals the size.
LastBlock FindLastBlock(const SBF_Wrapper& image, uint32_t maxBytes)
{
    LastBlock last;
    for (int32_t segment = 0; segment < image.SegmentCount(); ++segment) {
        const uint32_t size = image.SegmentSize(segment);
        uint32_t offset = 0;
        // The body runs before the size is tested, which is what counts an empty segment as one
        // block.
        do {
            last.segment = segment;
            last.offset = offset;
            ++last.blocks;
            offset += maxBytes;
        } while (offset < size);
    }
    return last;
}

TEST(StaleReply, SecondAnswerToResetIsDroppedAndTheRefusedThirdRamBlockEndsTheRun)
{
    // The repeated acceptance waits in the line through the 600 ms pause; taken
    // for the first RAM block's answer it would shift every later reply by one.
    FaultPlan faults;
    faults.replyTwice = Select(CommandKind::Reset);
    faults.refuse = Select(CommandKind::RamWrite, 3);
    const RunOutcome outcome = RunAgainstSimulator(kDeviceIndexZKS310, faults);
    EXPECT_EQ(outcome.results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(outcome.messages, (std::vector<std::string>{"RamWrite failed at RAM Segment 1, Write Offset $fa"}));
    // With replies shifted by one, the refusal of block 3 would be read only after one more frame
    // had gone out. That frame would be another RamWrite or, after the last block, RunCode, so
    // both counts are checked.
    EXPECT_EQ(outcome.summary.Frames(CommandKind::RamWrite), 3u) << "nothing may go out after the refused block";
    EXPECT_EQ(outcome.summary.Frames(CommandKind::RunCode), 0u);
}

// The last block is the one where a shifted reply does most harm: the acceptance of the block
// before it would be taken as its own, and the run would report success with the end of the image
// not written.
TEST(StaleReply, SecondAnswerToEraseIsDroppedAndTheRefusedLastFlashBlockIsNoSuccess)
{
    // Both acceptances of Erase arrive in one write, so the second is in the
    // ring before the first flash block goes out.
    const int device = kDeviceIndexZKM420;
    const LastBlock last = FindLastBlock(*BuiltInImage(device).wrapper, kMaxFlashBlockDataBytes);
    FaultPlan faults;
    faults.replyTwice = Select(CommandKind::Erase);
    // The occurrence number counts from 1, so the total number of blocks selects the last one.
    faults.refuse = Select(CommandKind::FlashWrite, last.blocks);
    const RunOutcome outcome = RunAgainstSimulator(device, faults);

    char expected[96];
    // The offset is lower-case hex without padding, so 500 appears as $1f4.
    std::snprintf(expected, sizeof expected, "FlashWrite failed at Segment %i, Write Offset $%x",
                  static_cast<int>(last.segment), static_cast<unsigned>(last.offset));
    EXPECT_EQ(outcome.results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(outcome.messages, (std::vector<std::string>{expected}));
    EXPECT_EQ(outcome.summary.Frames(CommandKind::FlashWrite), last.blocks);
    // The refused block arrives as a frame but is not written, hence one less than the frames.
    EXPECT_EQ(outcome.summary.flashBlocksWritten, last.blocks - 1);
}

// ---- a hung-up line ---------------------------------------------------------

// The system clock, counting its readings: a spinning engine reads it
// millions of times a second, a waiting one a few times per wait.
class CountingClock final : public Clock {
public:
    uint32_t NowMs() override
    {
        ++readings;
        return SystemClock().NowMs();
    }
    void SleepMs(uint32_t ms) override { SystemClock().SleepMs(ms); }
    // Clock can be implemented without these two, so dropping them would still compile, but the
    // engine's requests would no longer reach the system clock and its sleeps could behave
    // differently from a normal run.
    void BeginResolution() override { SystemClock().BeginResolution(); }
    void EndResolution() override { SystemClock().EndResolution(); }
    std::atomic<uint64_t> readings{0};
};

TEST(HungUpLine, EngineSleepsOutTheReplyTimeInsteadOfSpinning)
{
    // The device side closes when Debug On has arrived: the engine's port
    // reports a hang-up with nothing to read until the reply time runs out.
    FaultPlan faults;
    faults.unplugAt = Select(CommandKind::DebugOn);
    CountingClock clock;
    const RunOutcome outcome = RunAgainstSimulator(kDeviceIndexZKS310, faults, clock);
    EXPECT_EQ(outcome.results, (std::vector<uint32_t>{6}));
    // Debug On may take 2000 ms to be answered. A run that ended sooner would have given up on the
    // hang-up itself instead of waiting out the limit.
    EXPECT_GE(outcome.seconds, 2.0);
    // Over two seconds the bound allows about 2.5 readings per millisecond, ample for a waiting
    // engine and far below what a busy loop makes.
    EXPECT_LT(clock.readings.load(), 5000u) << "about two seconds of waiting took this many passes";
}

}  // namespace
}  // namespace norvane
