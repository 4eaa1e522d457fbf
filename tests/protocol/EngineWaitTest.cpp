// The engine waits on its line between passes, and its fixed pauses are
// measured against the clock. In-memory line that can wait, hand-driven clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/protocol/TestImage.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MemoryLine;
using test::TestImage;
using DeviceCommand = MemoryLine::DeviceCommand;
using DeviceReply = MemoryLine::DeviceReply;

constexpr uint8_t kCodeReset = 0x20;
constexpr uint8_t kCodeErase = 0x19;
constexpr uint8_t kCodeFlashWrite = 0x10;
constexpr uint32_t kStartMs = 20000;

// The engine's clock: the test's ManualClock, with a hook on every sleep and
// sleeps that may end early or late by a fixed amount, as real ones do.
class SleepHookClock final : public Clock {
public:
    explicit SleepHookClock(ManualClock& inner) : inner_(inner) {}
    uint32_t NowMs() override { return inner_.NowMs(); }
    void SleepMs(uint32_t ms) override
    {
        sleeps.push_back(ms);
        if (onSleep) {
            onSleep(inner_.NowMs());
        }
        const int64_t actual = static_cast<int64_t>(ms) + errorMs;
        inner_.Advance(static_cast<uint32_t>(actual > 1 ? actual : 1));
    }
    std::function<void(uint32_t nowMs)> onSleep;
    int32_t errorMs = 0;  // added to every sleep (at least 1 ms is slept)
    std::vector<uint32_t> sleeps;

private:
    ManualClock& inner_;
};

class EngineWait : public ::testing::Test {
protected:
    TestImage loader{{0x0500, 3}, {0x2000, 260}};
    TestImage flash{{0x80200, 5}, {0x90000, 510}};

    ManualClock clock{kStartMs};
    SleepHookClock engineClock{clock};
    MemoryLine* line = nullptr;
    std::unique_ptr<KT_Comm> engine;
    std::vector<uint32_t> results;
    uint32_t resultTimeMs = 0;

    void SetUp() override
    {
        auto memoryLine = std::make_unique<MemoryLine>(clock);
        line = memoryLine.get();
        // Time moves only by waits and sleeps: every millisecond is accounted for.
        line->SetPumpStepMs(0);
        line->EnableWait();
        engine = std::make_unique<KT_Comm>(std::move(memoryLine), engineClock);
    }

    void Run()
    {
        engine->ProgramDevice(flash.Image(), loader.Image(), [this](uint32_t code) {
            results.push_back(code);
            resultTimeMs = clock.NowMs();
        });
    }

    // Runs and expects Exception "Interrupted".
    void RunExpectingInterrupt()
    {
        try {
            Run();
            FAIL() << "the run was not interrupted";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Interrupted");
        }
        EXPECT_TRUE(results.empty());
    }

    uint32_t WriteTime(size_t index) const { return line->Writes().at(index).timeMs; }
};

TEST_F(EngineWait, EachWaitEndsWhenTheReplyArrivesNotAtItsLimit)
{
    line->AcceptEverything(300);
    Run();

    ASSERT_EQ(results, (std::vector<uint32_t>{1}));
    // Debug On, Reset, 3 RAM blocks, RunCode, Erase, 3 flash blocks: one wait
    // each, and one more for the quiet line after the last block.
    ASSERT_EQ(line->Commands().size(), 10u);
    ASSERT_EQ(line->Waits().size(), 11u);
    for (size_t i = 0; i < line->Commands().size(); ++i) {
        const MemoryLine::WaitRecord& wait = line->Waits()[i];
        const bool flashBlock = line->Commands()[i].code == kCodeFlashWrite;
        EXPECT_EQ(wait.startMs, line->Commands()[i].timeMs) << i;
        EXPECT_EQ(wait.timeoutMs, flashBlock ? 5001u : 2001u) << "one tick past the limit, wait " << i;
        EXPECT_EQ(wait.waitedMs, 300u) << i;
    }
    // The next command goes out the moment the reply is in (no pause in between here).
    EXPECT_EQ(WriteTime(1) - WriteTime(0), 300u);
    // Success only once the line has stayed quiet for twice the longer of the
    // last two block exchanges (300 ms each) and the margin (5 ms) after the
    // last block's write.
    const MemoryLine::WaitRecord& quiet = line->Waits().back();
    EXPECT_EQ(quiet.startMs, line->Writes().back().timeMs + 300u);
    EXPECT_EQ(quiet.waitedMs, 2 * 300u + 5u + 1u - 300u);
    EXPECT_EQ(resultTimeMs - line->Writes().back().timeMs, 2 * 300u + 5u + 1u);
}

struct SilenceCase {
    const char* name;
    uint8_t silentCode;
    uint32_t limitMs;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class EngineWaitSilence : public EngineWait, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(EngineWaitSilence, TimeOutIsDetectedOneMillisecondPastTheLimitInOneWait)
{
    const SilenceCase& c = GetParam();
    line->SetDevice([&c](const DeviceCommand& command) -> std::optional<DeviceReply> {
        if (command.code == c.silentCode) {
            return std::nullopt;
        }
        return DeviceReply{MemoryLine::kAccepted, 40};
    });
    Run();

    ASSERT_EQ(results, (std::vector<uint32_t>{6}));
    EXPECT_EQ(line->Commands().back().code, c.silentCode);
    EXPECT_EQ(resultTimeMs - line->Writes().back().timeMs, c.limitMs + 1);
    const MemoryLine::WaitRecord& last = line->Waits().back();
    EXPECT_EQ(last.timeoutMs, c.limitMs + 1);
    EXPECT_EQ(last.waitedMs, c.limitMs + 1);
}

INSTANTIATE_TEST_SUITE_P(Limits, EngineWaitSilence,
                         ::testing::Values(SilenceCase{"DebugOn", 0x09, 2000}, SilenceCase{"Erase", kCodeErase, 2000},
                                           SilenceCase{"FlashBlock", kCodeFlashWrite, 5000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineWait, NoWaitWhileAWholeFrameIsInTheRingAndAWaitForTheRestOfAPartOne)
{
    // Erase: a reply code that answers nothing, with the acceptance right
    // behind it in the ring. Reset: its acceptance in two parts, 5 and 40 ms
    // after the write.
    line->SetDevice([this](const DeviceCommand& command) -> std::optional<DeviceReply> {
        if (command.code == kCodeErase) {
            return DeviceReply{{0x03, 0x0D, 0xF0, 0x03, 0x0C, 0xF1}, 0};
        }
        if (command.code == kCodeReset) {
            line->ScheduleBytes(command.timeMs + 40, {0xF1});
            return DeviceReply{{0x03, 0x0C}, 5};
        }
        return DeviceReply{MemoryLine::kAccepted, 0};
    });
    Run();

    ASSERT_EQ(results, (std::vector<uint32_t>{1}));
    ASSERT_EQ(line->Waits().size(), 3u) << "only Reset's reply had to be waited for, and the quiet line at the end";
    EXPECT_EQ(line->Waits()[0].waitedMs, 5u);
    EXPECT_EQ(line->Waits()[1].waitedMs, 35u) << "the first part alone is no reply";
    EXPECT_EQ(line->Waits()[1].timeoutMs, 2001u - 5u);
    EXPECT_EQ(line->Waits()[2].waitedMs, 5u + 1u) << "blocks answered at once: the margin alone";
}

// The cancel flag is looked at once a slice: the engine's default (10 ms)
// or a longer one its caller gives (where each wait costs more). No wait
// outlasts the slice, the slice is really that long, and the cancel is seen
// within it, in a wait for a reply as in a fixed pause.
struct CancelSliceCase {
    const char* name;
    uint32_t sliceMs;  // 0: the engine's default
};

class EngineCancelSlice : public EngineWait, public ::testing::WithParamInterface<CancelSliceCase> {
protected:
    uint32_t Slice() const { return GetParam().sliceMs > 0 ? GetParam().sliceMs : KT_Comm::kDefaultCancelSliceMs; }
    void SetFlag(const std::atomic<bool>& cancel)
    {
        if (GetParam().sliceMs > 0) {
            engine->SetCancelFlag(&cancel, GetParam().sliceMs);
        } else {
            engine->SetCancelFlag(&cancel);
        }
    }
};

TEST_P(EngineCancelSlice, CancelIsSeenWithinASliceWhileWaiting)
{
    std::atomic<bool> cancel{false};
    SetFlag(cancel);
    line->SetDevice([](const DeviceCommand& command) -> std::optional<DeviceReply> {
        if (command.code == kCodeReset) {
            return std::nullopt;  // Reset is never answered
        }
        return DeviceReply{MemoryLine::kAccepted, 0};
    });
    uint32_t cancelAtMs = 0;
    line->OnWait = [&](uint32_t nowMs) {
        if (!cancel && nowMs - line->Writes().back().timeMs >= 700) {
            cancel = true;
            cancelAtMs = nowMs;
        }
    };
    RunExpectingInterrupt();

    ASSERT_TRUE(cancel);
    EXPECT_LE(clock.NowMs() - cancelAtMs, Slice() + 10);
    ASSERT_FALSE(line->Waits().empty());
    uint32_t longest = 0;
    for (const MemoryLine::WaitRecord& wait : line->Waits()) {
        EXPECT_LE(wait.timeoutMs, Slice()) << "with a cancel flag no wait outlasts a slice";
        longest = std::max(longest, wait.timeoutMs);
    }
    EXPECT_EQ(longest, Slice()) << "the waits are cut at the slice, not shorter";
    EXPECT_EQ(line->Writes().size(), 2u);
}

TEST_P(EngineCancelSlice, CancelIsSeenWithinASliceWhilePausing)
{
    std::atomic<bool> cancel{false};
    SetFlag(cancel);
    line->AcceptEverything(0);
    engineClock.errorMs = 3;  // every sleep overshoots
    uint32_t cancelAtMs = 0;
    engineClock.onSleep = [&](uint32_t nowMs) {
        if (!cancel && nowMs - WriteTime(1) >= 300) {
            cancel = true;
            cancelAtMs = nowMs;
        }
    };
    RunExpectingInterrupt();

    ASSERT_TRUE(cancel);
    EXPECT_LE(clock.NowMs() - cancelAtMs, Slice() + 10);
    EXPECT_EQ(line->Writes().size(), 2u) << "interrupted in the pause after Reset";
}

INSTANTIATE_TEST_SUITE_P(Slices, EngineCancelSlice,
                         ::testing::Values(CancelSliceCase{"Default", 0}, CancelSliceCase{"FiftyMs", 50}),
                         [](const ::testing::TestParamInfo<CancelSliceCase>& info) { return info.param.name; });

TEST_F(EngineWait, AReplyLeftInTheRingIsDroppedBeforeTheNextCommandNotTakenAsItsAnswer)
{
    // Reset answered twice at once; the third RAM block (command 4) refused.
    line->SetDevice([](const DeviceCommand& command) -> std::optional<DeviceReply> {
        if (command.code == kCodeReset) {
            Bytes twice = MemoryLine::kAccepted;
            twice.insert(twice.end(), MemoryLine::kAccepted.begin(), MemoryLine::kAccepted.end());
            return DeviceReply{twice, 10};
        }
        return DeviceReply{command.index == 4 ? MemoryLine::kRefused : MemoryLine::kAccepted, 10};
    });
    std::vector<Bytes> dropped;
    std::vector<std::string> messages;
    engine->OnDroppedInput = [&](const uint8_t* bytes, uint32_t count) { dropped.emplace_back(bytes, bytes + count); };
    engine->OnMessage = [&](const char* text) { messages.emplace_back(text); };
    Run();

    EXPECT_EQ(results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RamWrite failed at RAM Segment 1, Write Offset $fa"}));
    EXPECT_EQ(dropped, (std::vector<Bytes>{MemoryLine::kAccepted}));
    EXPECT_EQ(line->Writes().size(), 5u) << "Debug On, Reset, three RAM blocks and nothing after the refused one";
    // Every command after the first went out only after its predecessor's reply.
    for (size_t i = 1; i < line->Commands().size(); ++i) {
        EXPECT_GE(line->Commands()[i].timeMs, line->Commands()[i - 1].timeMs + 10) << i;
    }
}

TEST_F(EngineWait, AWaitAsksTheLineForTheBytesThatCompleteTheFrame)
{
    // Debug On's answer comes in two pieces: 03 0C after 10 ms, F1 after 20.
    line->SetDevice([](const DeviceCommand& command) -> std::optional<DeviceReply> {
        return DeviceReply{command.index == 0 ? Bytes{0x03, 0x0C} : MemoryLine::kRefused, 10};
    });
    line->OnWait = [&](uint32_t nowMs) {
        if (line->Commands().size() == 1 && line->Waits().size() == 1) {
            line->ScheduleBytes(nowMs + 20, {0xF1});
        }
    };
    Run();

    EXPECT_EQ(results, (std::vector<uint32_t>{7})) << "Reset refused";
    ASSERT_GE(line->Waits().size(), 2u);
    EXPECT_EQ(line->Waits()[0].bytesWanted, 3u) << "an empty ring: a whole answer";
    EXPECT_EQ(line->Waits()[1].bytesWanted, 1u) << "03 0C there: one more byte";
}

TEST_F(EngineWait, BytesTheDropItselfBringsInAreDroppedToo)
{
    // Reset is answered at once; the pause after it is quiet. The first pump
    // after the pause brings in two bytes of a repeated reply, the next pump
    // its last byte (03 0C | F1). Reading the first two runs that second
    // pump, so the F1 arrives while unread bytes are being dropped; left in
    // the ring it would be read as the length byte of a 241-byte frame and
    // hide the real answer to the first RAM block until its time ran out.
    line->AcceptEverything(0);
    uint32_t pumpsAfterPause = 0;
    line->OnPump = [&](uint32_t nowMs) {
        if (line->Writes().size() != 2 || nowMs - WriteTime(1) < 600) {
            return;
        }
        ++pumpsAfterPause;
        if (pumpsAfterPause == 1) {
            line->ScheduleBytes(nowMs, {0x03, 0x0C});
        } else if (pumpsAfterPause == 2) {
            line->ScheduleBytes(nowMs, {0xF1});
        }
    };
    std::vector<uint8_t> dropped;
    engine->OnDroppedInput = [&](const uint8_t* bytes, uint32_t count) {
        dropped.insert(dropped.end(), bytes, bytes + count);
    };
    Run();

    ASSERT_GE(pumpsAfterPause, 2u) << "the repeated reply never arrived";
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(dropped, MemoryLine::kAccepted);
    EXPECT_EQ(line->Commands().size(), 10u);
}

struct PauseCase {
    const char* name;
    int32_t sleepErrorMs;  // how far each sleep misses what it was asked for
    bool cancelFlag;       // pauses are sliced when a cancel may come
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class EnginePause : public EngineWait, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(EnginePause, LastsAtLeastItsLengthAndOvershootsDoNotAddUp)
{
    const PauseCase& c = GetParam();
    std::atomic<bool> cancel{false};
    if (c.cancelFlag) {
        engine->SetCancelFlag(&cancel);
    }
    engineClock.errorMs = c.sleepErrorMs;
    line->AcceptEverything(0);
    Run();

    ASSERT_EQ(results, (std::vector<uint32_t>{1}));
    // Write 1 is Reset (answered at once), 2 the first RAM block; 5 RunCode, 6 Erase.
    const uint32_t afterReset = WriteTime(2) - WriteTime(1);
    const uint32_t afterRunCode = WriteTime(6) - WriteTime(5);
    EXPECT_GE(afterReset, 600u);
    EXPECT_LE(afterReset, 600u + 10u);
    EXPECT_GE(afterRunCode, 500u);
    EXPECT_LE(afterRunCode, 500u + 10u);
}

INSTANTIATE_TEST_SUITE_P(
    Sleeps, EnginePause,
    ::testing::Values(PauseCase{"ExactSleeps", 0, false}, PauseCase{"ExactSlices", 0, true},
                      PauseCase{"ShortSleeps", -250, false}, PauseCase{"ShortSlices", -4, true},
                      PauseCase{"LongSlices", 3, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
