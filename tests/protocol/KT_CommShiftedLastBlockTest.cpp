// A reply repeated a few milliseconds after its first copy, and then a last
// flash block that the device answers late or never, at the real line rate
// over a pseudo-terminal. Taken for the next command's answer, the repeat
// would leave the updater one reply behind and the last block's "accepted"
// would be the answer to the block before: none of these runs may succeed.
// The same repeats with a device that accepts everything must still succeed,
// with the flash equal to the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "protocol/KT_Comm.h"
#include "tests/protocol/SimulatedDevice.h"
#include "tests/protocol/TestImage.h"

namespace norvane {
namespace {

using test::BuiltInImage;
using test::ExpectedFlash;
using test::Select;
using test::TestImage;

// Repeats from 1 to 30 ms late; each delay once per run round.
constexpr uint32_t kDelaysMs[] = {1, 3, 8, 15, 30};
constexpr uint32_t kNever = UINT32_MAX;  // the last block is never answered
constexpr uint32_t kNoFault = 0;         // the last block is accepted in time

struct Outcome {
    uint32_t result = 0;
    bool flashIsImage = false;
};

uint32_t FlashBlocks(const SBF_Wrapper& image)
{
    uint32_t blocks = 0;
    for (int32_t segment = 0; segment < image.SegmentCount(); ++segment) {
        blocks += (image.SegmentSize(segment) + kMaxFlashBlockDataBytes - 1) / kMaxFlashBlockDataBytes;
    }
    return blocks;
}

// One run: `repeated` answered a second time `repeatMs` after the first copy,
// the last block refused `lastMs` late (kNever: never answered; kNoFault:
// accepted like every other).
Outcome RunOnce(const std::string& model, const SBF_Wrapper& flash, const SBF_Wrapper& loader,
            CommandSelector repeated, uint32_t repeatMs, uint32_t lastMs, uint64_t seed)
{
    const CommandSelector last = Select(CommandKind::FlashWrite, FlashBlocks(flash));
    SimConfig config;
    config.model = model;
    config.lineRate = true;
    config.seed = seed;
    config.faults.lateDuplicate = FaultPlan::Delay{repeated, repeatMs};
    if (lastMs == kNever) {
        config.faults.silentFrom = last;
    } else if (lastMs != kNoFault) {
        config.faults.refuse = last;
        config.faults.delayReply = FaultPlan::Delay{last, lastMs};
    }
    PtySimulator sim(config);
    sim.Start();
    std::vector<uint32_t> results;
    {
        KT_Comm engine(sim.SlavePath());
        engine.ProgramDevice(flash, loader, [&results](uint32_t code) { results.push_back(code); });
    }
    sim.WaitForRunEnd(lastMs == kNever ? 200 : 6000);
    Outcome outcome;
    outcome.flashIsImage = sim.Flash() == ExpectedFlash(flash);
    sim.Stop();
    EXPECT_EQ(results.size(), 1u);
    outcome.result = results.empty() ? 0 : results[0];
    return outcome;
}

struct ShiftCase {
    const char* name;
    const char* model;
    CommandSelector repeated;
    uint32_t lastMs;
    uint32_t rounds;  // runs per repeat delay
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

// Small images, so a run takes a second and a half: the loader where RunCode
// starts it, and four flash blocks, the last one short (its frame leaves in
// under 2 ms, so a repeat of the answer before can only come after it).
class ShiftedLastBlock : public ::testing::TestWithParam<ShiftCase> {
protected:
    TestImage loader{{0x0500, 300}};
    TestImage flash{{0x80000, 1200}, {0x84000, 7}};
};

TEST_P(ShiftedLastBlock, NeverASuccessWhenTheLastBlockIsRefusedLateOrUnanswered)
{
    const ShiftCase& c = GetParam();
    std::string outcomes;
    uint32_t runs = 0;
    for (uint32_t round = 0; round < c.rounds; ++round) {
        for (uint32_t delayMs : kDelaysMs) {
            SCOPED_TRACE("repeat " + std::to_string(delayMs) + " ms late, round " + std::to_string(round));
            const Outcome o = RunOnce(c.model, flash.Image(), loader.Image(), c.repeated, delayMs, c.lastMs, 200 + round);
            outcomes += std::to_string(o.result);
            ++runs;
            EXPECT_NE(o.result, kResultSuccess) << "a success with the last block not accepted";
            EXPECT_FALSE(o.flashIsImage);
        }
    }
    RecordProperty("runs", static_cast<int>(runs));
    RecordProperty("results", outcomes);
}

std::vector<ShiftCase> FailingCases()
{
    std::vector<ShiftCase> cases;
    struct Last {
        const char* name;
        uint32_t ms;
        uint32_t rounds;
    };
    const Last lasts[] = {{"Refused100ms", 100, 2}, {"Refused1s", 1000, 2}, {"Refused4500ms", 4500, 1},
                          {"Unanswered", kNever, 1}};
    static std::vector<std::string> names;  // the cases point into it
    names.reserve(32);
    for (const char* model : {"ZKS-310", "ZKM-420"}) {
        for (const bool erase : {true, false}) {
            for (const Last& last : lasts) {
                names.push_back(std::string(model[2] == 'S' ? "ZKS310" : "ZKM420") +
                                (erase ? "_EraseRepeated_" : "_Block2Repeated_") + last.name);
                cases.push_back({names.back().c_str(), model,
                                 erase ? Select(CommandKind::Erase) : Select(CommandKind::FlashWrite, 2), last.ms,
                                 last.rounds});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Repeats, ShiftedLastBlock, ::testing::ValuesIn(FailingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The same repeats with a device that accepts everything.
class RepeatWithAcceptingDevice : public ShiftedLastBlock {};

TEST_P(RepeatWithAcceptingDevice, SucceedsWithTheFlashEqualToTheImage)
{
    const ShiftCase& c = GetParam();
    std::string outcomes;
    uint32_t runs = 0;
    uint32_t successes = 0;
    for (uint32_t round = 0; round < c.rounds; ++round) {
        for (uint32_t delayMs : kDelaysMs) {
            SCOPED_TRACE("repeat " + std::to_string(delayMs) + " ms late, round " + std::to_string(round));
            const Outcome o = RunOnce(c.model, flash.Image(), loader.Image(), c.repeated, delayMs, kNoFault, 300 + round);
            outcomes += std::to_string(o.result);
            ++runs;
            if (o.result == kResultSuccess) {
                ++successes;
                EXPECT_TRUE(o.flashIsImage) << "a success with a flash that differs from the image";
            } else {
                EXPECT_EQ(o.result, kResultTimeout) << "only out of step, and that is told";
            }
        }
    }
    EXPECT_GE(successes * 100, runs * 95) << outcomes;
    RecordProperty("runs", static_cast<int>(runs));
    RecordProperty("results", outcomes);
}

std::vector<ShiftCase> AcceptingCases()
{
    static const std::string names[] = {"ZKS310_EraseRepeated", "ZKS310_Block2Repeated", "ZKM420_EraseRepeated",
                                        "ZKM420_Block2Repeated"};
    return {{names[0].c_str(), "ZKS-310", Select(CommandKind::Erase), kNoFault, 2},
            {names[1].c_str(), "ZKS-310", Select(CommandKind::FlashWrite, 2), kNoFault, 2},
            {names[2].c_str(), "ZKM-420", Select(CommandKind::Erase), kNoFault, 2},
            {names[3].c_str(), "ZKM-420", Select(CommandKind::FlashWrite, 2), kNoFault, 2}};
}

INSTANTIATE_TEST_SUITE_P(Repeats, RepeatWithAcceptingDevice, ::testing::ValuesIn(AcceptingCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The run the fault was first seen in, with each model's whole built-in image:
// Erase's reply repeated 3 ms late and the last of the blocks refused 100 ms
// late, or never answered.
struct BuiltInCase {
    const char* name;
    int device;
    uint32_t lastMs;
};

void PrintTo(const BuiltInCase& c, std::ostream* os) { *os << c.name; }

class ShiftedBuiltInImage : public ::testing::TestWithParam<BuiltInCase> {};

TEST_P(ShiftedBuiltInImage, IsNoSuccess)
{
    const BuiltInCase& c = GetParam();
    const SBF_Wrapper& flash = *BuiltInImage(c.device).wrapper;
    const SBF_Wrapper& loader = *BuiltInImage(kLoaderEntryIndex).wrapper;
    const char* model = c.device == kDeviceIndexZKS310 ? "ZKS-310" : "ZKM-420";
    const Outcome o = RunOnce(model, flash, loader, Select(CommandKind::Erase), 3, c.lastMs, 7);
    EXPECT_NE(o.result, kResultSuccess);
    EXPECT_FALSE(o.flashIsImage);
}

INSTANTIATE_TEST_SUITE_P(Repeats, ShiftedBuiltInImage,
                         ::testing::Values(BuiltInCase{"ZKS310_Refused100ms", kDeviceIndexZKS310, 100},
                                           BuiltInCase{"ZKS310_Unanswered", kDeviceIndexZKS310, kNever},
                                           BuiltInCase{"ZKM420_Refused100ms", kDeviceIndexZKM420, 100},
                                           BuiltInCase{"ZKM420_Unanswered", kDeviceIndexZKM420, kNever}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
