// Replies are matched to commands by order alone. A device that answers a
// command twice, the second copy late, must never turn a refused block into a
// success. In-memory line that can wait, hand-driven clock.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "protocol/KT_Comm.h"
#include "tests/protocol/TestImage.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MemoryLine;
using test::TestImage;
using DeviceCommand = MemoryLine::DeviceCommand;
using DeviceReply = MemoryLine::DeviceReply;

// Command indexes of a run over the images below: Debug On 0, Reset 1, RAM
// blocks 2-4, RunCode 5, Erase 6, flash blocks 7-9.
constexpr uint32_t kDebugOn = 0;
constexpr uint32_t kReset = 1;
constexpr uint32_t kErase = 6;
constexpr uint32_t kFirstFlashBlock = 7;
constexpr uint32_t kLastFlashBlock = 9;
constexpr uint32_t kCommandCount = 10;
constexpr uint32_t kExchangeMs = 20;  // every reply comes this long after its command
constexpr const char* kLastBlockRefused = "FlashWrite failed at Segment 1, Write Offset $1f4";
constexpr const char* kOutOfStep = "Replies out of step with the commands - the last block is not confirmed";

// Bytes the device puts on the line besides its answers, by the command they
// follow: offset from the command's answer, and the bytes.
struct Extra {
    uint32_t afterCommand;
    uint32_t offsetMs;
    Bytes bytes;
};

struct RepeatCase {
    const char* name;
    std::vector<Extra> extras;
    std::optional<uint32_t> refused;  // the command answered 03 0B F2
    uint32_t result;
    const char* message;              // nullptr: no message
    uint32_t commandsSent;            // how far the run got
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

// Spelt out: the cases are built before other files' statics are.
const Bytes kAcc = {0x03, 0x0C, 0xF1};

const RepeatCase kCases[] = {
    // Erase's reply again 3 ms later, after the first flash block has gone
    // out: from then on every reply taken is the block before's, and the last
    // block's refusal comes only after its acceptance was taken.
    {"EraseRepeatedLastBlockRefused", {{kErase, 3, kAcc}}, kLastFlashBlock, 7, kLastBlockRefused,
     kCommandCount},
    {"EraseRepeatedAllAccepted", {{kErase, 3, kAcc}}, std::nullopt, 6, kOutOfStep, kCommandCount},
    // A block's reply repeated after the next block went out, and that next
    // block refused: the refusal is taken for the block after it.
    {"BlockRepeatedNextBlockRefused", {{kFirstFlashBlock, 3, kAcc}}, kFirstFlashBlock + 1, 7,
     kLastBlockRefused, kCommandCount},
    // Debug On's reply repeated 1 ms after Reset went out is taken for
    // Reset's; Reset's own refusal comes during the pause after it and is in
    // the line before the first RAM block: nothing more is sent.
    {"RefusalFoundBeforeTheNextCommand", {{kDebugOn, 1, kAcc}}, kReset, 7,
     "Reset command failed", 2},
    // The repeat already in the line when the next command is due is dropped.
    {"RepeatInTheLineIsDropped", {{kFirstFlashBlock, 0, kAcc}}, std::nullopt, 1, nullptr,
     kCommandCount},
    // The repeat's first byte is in, its rest 2 ms behind: it is dropped
    // whole, so no torn tail waits in front of the next answer.
    {"TornRepeatIsDroppedWhole", {{kFirstFlashBlock, 0, {0x03}}, {kFirstFlashBlock, 2, {0x0C, 0xF1}}},
     std::nullopt, 1, nullptr, kCommandCount},
    // A tail too late for the drop sits in front of the next answer: the
    // reader finds the whole reply behind it instead of waiting for a
    // twelve-byte frame the 0C seems to announce.
    {"TornTailInFrontOfTheAnswer", {{kFirstFlashBlock, 0, {0x03}}, {kFirstFlashBlock, 25, {0x0C, 0xF1}}},
     std::nullopt, 1, nullptr, kCommandCount},
    // Repeated within the quiet time after the last block: never success.
    {"LastBlockRepeated", {{kLastFlashBlock, 10, kAcc}}, std::nullopt, 6, kOutOfStep, kCommandCount},
};

// The images above on a line that waits, with a device part set by the test.
template <typename Case>
class RepeatFixture : public ::testing::TestWithParam<Case> {
protected:
    // The line, kept in `line` for the test; the engine takes it over.
    std::unique_ptr<MemoryLine> WaitingLine()
    {
        auto memoryLine = std::make_unique<MemoryLine>(clock);
        line = memoryLine.get();
        line->SetPumpStepMs(0);
        line->EnableWait();
        return memoryLine;
    }

    TestImage loader{{0x0500, 3}, {0x2000, 260}};
    TestImage flash{{0x80200, 5}, {0x90000, 510}};
    ManualClock clock{5000};
    MemoryLine* line = nullptr;
};

using EngineRepeatedReply = RepeatFixture<RepeatCase>;

TEST_P(EngineRepeatedReply, NeverSucceedsOutOfStep)
{
    const RepeatCase& c = GetParam();
    auto memoryLine = WaitingLine();
    line->SetDevice([&c, line = line](const DeviceCommand& command) -> std::optional<DeviceReply> {
        const uint32_t answerMs = command.timeMs + kExchangeMs;
        for (const Extra& extra : c.extras) {
            if (extra.afterCommand == command.index) {
                line->ScheduleBytes(answerMs + extra.offsetMs, extra.bytes);
            }
        }
        const bool refuse = c.refused && *c.refused == command.index;
        return DeviceReply{refuse ? MemoryLine::kRefused : MemoryLine::kAccepted, kExchangeMs};
    });
    KT_Comm engine(std::move(memoryLine), clock);
    std::vector<std::string> messages;
    engine.OnMessage = [&messages](const char* text) { messages.emplace_back(text); };
    std::vector<uint32_t> results;
    engine.ProgramDevice(flash.Image(), loader.Image(), [&results](uint32_t code) { results.push_back(code); });

    ASSERT_EQ(results, (std::vector<uint32_t>{c.result}));
    if (c.message != nullptr) {
        EXPECT_EQ(messages, (std::vector<std::string>{c.message}));
    } else {
        EXPECT_TRUE(messages.empty());
    }
    EXPECT_EQ(line->Commands().size(), c.commandsSent);
}

INSTANTIATE_TEST_SUITE_P(Repeats, EngineRepeatedReply, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same device on a line that says it runs at 115200 baud, answering each
// command as soon as the wire allows and 1 ms of work: a repeat that comes
// before the next frame can have been answered is set aside, and with a
// repeat seen the last block's own answer is waited for up to its limit.
struct PacedCase {
    const char* name;
    Extra extra;
    std::optional<uint32_t> lastBlockDelayMs;  // the last block's reply this much later; nullopt: never
    bool refuseLastBlock;
    uint32_t result;
    const char* message;
};

void PrintTo(const PacedCase& c, std::ostream* os) { *os << c.name; }

const PacedCase kPacedCases[] = {
    {"EraseRepeatedLastBlockRefused1sLate", {kErase, 3, kAcc}, 1000, true, 7, kLastBlockRefused},
    {"EraseRepeatedLastBlockRefused4500msLate", {kErase, 3, kAcc}, 4500, true, 7, kLastBlockRefused},
    {"EraseRepeatedLastBlockUnanswered", {kErase, 3, kAcc}, std::nullopt, false, 6, nullptr},
    {"BlockRepeatedLastBlockRefused1sLate", {kFirstFlashBlock + 1, 20, kAcc}, 1000, true, 7, kLastBlockRefused},
    {"BlockRepeatedLastBlockUnanswered", {kFirstFlashBlock + 1, 20, kAcc}, std::nullopt, false, 6, nullptr},
    {"EraseRepeatedAllAccepted", {kErase, 3, kAcc}, 0, false, 1, nullptr},
    {"BlockRepeatedAllAccepted", {kFirstFlashBlock + 1, 20, kAcc}, 0, false, 1, nullptr},
};

using EngineRepeatOnPacedLine = RepeatFixture<PacedCase>;

TEST_P(EngineRepeatOnPacedLine, NeverSucceedsWithoutTheLastBlocksOwnAnswer)
{
    const PacedCase& c = GetParam();
    auto memoryLine = WaitingLine();
    line->SetBitsPerSecond(115200);
    line->SetDevice([&c, line = line](const DeviceCommand& command) -> std::optional<DeviceReply> {
        const size_t bytes = command.frame.size() + command.block.size() + kAcc.size();
        const auto wireMs = static_cast<uint32_t>((bytes * 10 * 1000 + 115199) / 115200);
        const uint32_t answerMs = command.timeMs + wireMs + 1;
        if (c.extra.afterCommand == command.index) line->ScheduleBytes(answerMs + c.extra.offsetMs, c.extra.bytes);
        if (command.index != kLastFlashBlock) return DeviceReply{MemoryLine::kAccepted, wireMs + 1};
        if (!c.lastBlockDelayMs) return std::nullopt;
        return DeviceReply{c.refuseLastBlock ? MemoryLine::kRefused : MemoryLine::kAccepted,
                           wireMs + 1 + *c.lastBlockDelayMs};
    });
    KT_Comm engine(std::move(memoryLine), clock);
    std::vector<std::string> messages;
    engine.OnMessage = [&messages](const char* text) { messages.emplace_back(text); };
    uint32_t dropped = 0;
    engine.OnDroppedInput = [&dropped](const uint8_t*, uint32_t n) { dropped += n; };
    std::vector<uint32_t> results;
    engine.ProgramDevice(flash.Image(), loader.Image(), [&results](uint32_t code) { results.push_back(code); });

    ASSERT_EQ(results, (std::vector<uint32_t>{c.result}));
    if (c.message != nullptr) {
        EXPECT_EQ(messages, (std::vector<std::string>{c.message}));
    }
    EXPECT_EQ(dropped, kAcc.size()) << "the repeat, and nothing else, set aside";
    EXPECT_EQ(line->Commands().size(), kCommandCount);
}

INSTANTIATE_TEST_SUITE_P(Repeats, EngineRepeatOnPacedLine, ::testing::ValuesIn(kPacedCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
