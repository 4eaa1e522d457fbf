// A device that repeats a reply, the copy a few milliseconds late, at the
// real line rate over a pseudo-terminal. The copy may arrive before or after
// the next command has gone out, differently from run to run, so every delay
// runs several times: a success is allowed only with the flash equal to the
// image, and a refused block never ends in success.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "protocol/KT_Comm.h"
#include "tests/protocol/SimulatedDevice.h"
#include "tests/protocol/TestImage.h"

namespace norvane {
namespace {

using test::ExpectedFlash;
using test::Select;
using test::TestImage;

// Small images, so a run at the line rate takes about a second and a half:
// the loader where RunCode starts it, and four flash blocks, the last short.
constexpr uint32_t kFlashBlocks = 4;
constexpr const char* kLastBlockRefused = "FlashWrite failed at Segment 1, Write Offset $0";
constexpr uint32_t kRunsPerDelay = 2;
constexpr uint32_t kDelaysMs[] = {0, 1, 2, 3, 5, 8, 13, 30};

struct RepeatAtLineRate {
    const char* name;
    CommandSelector repeated;
    bool refuseLastBlock;
    // The runs of each delay this case makes (seeds 100 + run): a case whose
    // runs wait out the last block's whole limit is split in two.
    uint32_t firstRun = 0;
    uint32_t runs = kRunsPerDelay;
};

void PrintTo(const RepeatAtLineRate& c, std::ostream* os) { *os << c.name; }

class RepeatedReplyAtLineRate : public ::testing::TestWithParam<RepeatAtLineRate> {
protected:
    TestImage loader{{0x0500, 300}};
    TestImage flash{{0x80000, 1200}, {0x84000, 7}};
};

TEST_P(RepeatedReplyAtLineRate, NeverASuccessThatDidNotHappen)
{
    const RepeatAtLineRate& c = GetParam();
    const std::vector<uint8_t> expected = ExpectedFlash(flash.Image());
    std::string outcomes;  // result codes in run order, for the test report
    for (uint32_t delayMs : kDelaysMs) {
        for (uint32_t run = c.firstRun; run < c.firstRun + c.runs; ++run) {
            SCOPED_TRACE("copy " + std::to_string(delayMs) + " ms late, run " + std::to_string(run));
            SimConfig config;
            config.lineRate = true;
            config.seed = 100 + run;
            config.faults.lateDuplicate = FaultPlan::Delay{c.repeated, delayMs};
            if (c.refuseLastBlock) {
                config.faults.refuse = Select(CommandKind::FlashWrite, kFlashBlocks);
            }
            PtySimulator sim(config);
            sim.Start();
            std::vector<uint32_t> results;
            std::vector<std::string> messages;
            {
                KT_Comm engine(sim.SlavePath());
                engine.OnMessage = [&messages](const char* text) { messages.emplace_back(text); };
                engine.ProgramDevice(flash.Image(), loader.Image(),
                                     [&results](uint32_t code) { results.push_back(code); });
            }
            sim.WaitForRunEnd(2000);
            const bool flashIsImage = sim.Flash() == expected;
            const SimSummary summary = sim.Summary();
            sim.Stop();

            ASSERT_EQ(results.size(), 1u);
            outcomes += std::to_string(results[0]);
            if (c.refuseLastBlock) {
                EXPECT_EQ(results[0], kResultRefused);
                EXPECT_EQ(messages, (std::vector<std::string>{kLastBlockRefused}));
            } else if (results[0] == kResultSuccess) {
                EXPECT_TRUE(flashIsImage) << "success with a flash that differs from the image";
                EXPECT_TRUE(messages.empty());
            } else {
                EXPECT_EQ(results[0], kResultTimeout) << "only out of step, and that is told";
                EXPECT_EQ(messages.size(), 1u);
            }
            EXPECT_LE(summary.Frames(CommandKind::FlashWrite), kFlashBlocks);
        }
    }
    RecordProperty("results", outcomes);
}

INSTANTIATE_TEST_SUITE_P(
    Repeats, RepeatedReplyAtLineRate,
    ::testing::Values(RepeatAtLineRate{"EraseLastBlockRefused", Select(CommandKind::Erase), true},
                      RepeatAtLineRate{"FlashBlockLastBlockRefused", Select(CommandKind::FlashWrite, 2), true},
                      RepeatAtLineRate{"FlashBlockFirstRuns", Select(CommandKind::FlashWrite, 2), false, 0, 1},
                      RepeatAtLineRate{"FlashBlockSecondRuns", Select(CommandKind::FlashWrite, 2), false, 1, 1},
                      RepeatAtLineRate{"RamBlock", Select(CommandKind::RamWrite, 1), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
