// Whole programming runs on the in-memory line with the hand-driven clock.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "protocol/Crc16.h"
#include "protocol/KT_Comm.h"
#include "tests/support/ManualClock.h"
#include "tests/protocol/KT_CommTestAccess.h"
#include "tests/protocol/TestImage.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MemoryLine;
using test::TestImage;
using DeviceCommand = MemoryLine::DeviceCommand;
using DeviceReply = MemoryLine::DeviceReply;

// Frames written out by hand here, so the run is checked against the line
// format rather than against the engine's own builders.
Bytes RamFrame(uint32_t address, const Bytes& data, size_t from, size_t count)
{
    Bytes frame(count + 5);
    frame[0] = static_cast<uint8_t>(count + 5);
    frame[1] = 0x13;
    frame[2] = static_cast<uint8_t>(address >> 8);
    frame[3] = static_cast<uint8_t>(address);
    for (size_t i = 0; i < count; ++i) {
        frame[4 + i] = data[from + i];
    }
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        sum = static_cast<uint8_t>(sum + frame[i]);
    }
    frame.back() = static_cast<uint8_t>(-sum);
    return frame;
}

void PutBe32(uint8_t* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

Bytes FlashBlock(uint32_t address, const Bytes& data, size_t from, size_t count)
{
    Bytes block(count + 12);
    PutBe32(&block[0], address);
    PutBe32(&block[4], static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        block[8 + i] = data[from + i];
    }
    PutBe32(&block[8 + count], Crc16(block.data() + 8, static_cast<uint32_t>(count)));
    return block;
}

const Bytes kDebugOn = {0x03, 0x09, 0xF4};
const Bytes kReset = {0x04, 0x20, 0x00, 0xDC};
const Bytes kRunCode = {0x05, 0x1D, 0x05, 0x00, 0xD9};
const Bytes kErase = {0x05, 0x19, 0xFF, 0xFF, 0xE4};
const Bytes kFlashWrite = {0x03, 0x10, 0xED};

constexpr uint32_t kStartMs = 5000;

class EngineRun : public ::testing::Test {
protected:
    // A zero-size segment in each image, and a segment longer than one block.
    TestImage loader{{0x0500, 3}, {0x1000, 0}, {0x2000, 260}};
    TestImage flash{{0x80200, 5}, {0x80300, 0}, {0x90000, 510}};

    ManualClock clock{kStartMs};
    MemoryLine* line = nullptr;
    std::unique_ptr<KT_Comm> engine;

    std::vector<std::string> events;  // every callback, in order
    std::vector<uint32_t> results;
    std::vector<std::string> messages;
    uint32_t resultTimeMs = 0;

    void SetUp() override
    {
        auto memoryLine = std::make_unique<MemoryLine>(clock);
        line = memoryLine.get();
        engine = std::make_unique<KT_Comm>(std::move(memoryLine), clock);
        engine->OnProgressTotal = [this](uint32_t total) { events.push_back("total " + std::to_string(total)); };
        engine->OnProgress = [this](uint32_t sent) { events.push_back("progress " + std::to_string(sent)); };
        engine->OnMessage = [this](const char* text) {
            messages.emplace_back(text);
            events.push_back(std::string("message ") + text);
        };
    }

    // A second ProgramDevice made from inside a callback of a run; its result goes to `into`.
    void CallWhileRunning(std::vector<uint32_t>& into)
    {
        engine->ProgramDevice(flash.Image(), loader.Image(), [&into](uint32_t code) { into.push_back(code); });
    }

    void Run() { Run(flash, loader); }
    void Run(const TestImage& flashImage, const TestImage& loaderImage)
    {
        engine->ProgramDevice(flashImage.Image(), loaderImage.Image(), [this](uint32_t code) {
            results.push_back(code);
            resultTimeMs = clock.NowMs();
            events.push_back("result " + std::to_string(code));
        });
    }

    // Every write of a whole successful run of the two small images.
    std::vector<Bytes> ExpectedWrites() const
    {
        return {
            kDebugOn,
            kReset,
            RamFrame(0x0500, loader.Bytes(0), 0, 3),
            RamFrame(0x1000, loader.Bytes(1), 0, 0),
            RamFrame(0x2000, loader.Bytes(2), 0, 250),
            RamFrame(0x20FA, loader.Bytes(2), 250, 10),
            kRunCode,
            kErase,
            kFlashWrite, FlashBlock(0x80200, flash.Bytes(0), 0, 5),
            kFlashWrite, FlashBlock(0x80300, flash.Bytes(1), 0, 0),
            kFlashWrite, FlashBlock(0x90000, flash.Bytes(2), 0, 500),
            kFlashWrite, FlashBlock(0x901F4, flash.Bytes(2), 500, 10),
        };
    }

    std::vector<Bytes> WrittenRecords() const
    {
        std::vector<Bytes> out;
        for (const auto& w : line->Writes()) {
            out.push_back(w.bytes);
        }
        return out;
    }

    uint32_t WriteTime(size_t index) const { return line->Writes().at(index).timeMs; }
};

TEST_F(EngineRun, SuccessfulRunSendsExactlyTheseWrites)
{
    line->AcceptEverything();
    Run();

    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(WrittenRecords(), ExpectedWrites());
    EXPECT_TRUE(messages.empty());
}

TEST_F(EngineRun, CallbacksComeInOrderAndProgressEndsAtTheTotal)
{
    line->AcceptEverything();
    Run();

    const std::vector<std::string> expected = {
        "total 778",
        "progress 3", "progress 3", "progress 253", "progress 263",    // RAM blocks
        "progress 268", "progress 268", "progress 768", "progress 778",  // flash blocks
        "result 1",
    };
    EXPECT_EQ(events, expected);
}

TEST_F(EngineRun, FixedPausesFollowResetAndRunCodeAndDoNotEatReplyTime)
{
    // Slow but timely replies to Reset and RunCode: if the pauses counted
    // against a reply's time limit the run would time out.
    line->SetDevice([](const DeviceCommand& c) -> std::optional<DeviceReply> {
        const bool slow = c.code == 0x20 || c.code == 0x1D;
        return DeviceReply{MemoryLine::kAccepted, slow ? 1900u : 0u};
    });
    Run();

    ASSERT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(clock.SleepCalls(), 2u);
    EXPECT_EQ(clock.TotalSleptMs(), 1100u);
    // Write 1 is Reset, 2 the first RAM frame; 6 is RunCode, 7 Erase.
    const uint32_t ramAfterReset = WriteTime(2) - WriteTime(1);
    EXPECT_GE(ramAfterReset, 1900u + 600u);
    EXPECT_LT(ramAfterReset, 1900u + 600u + 50u);
    const uint32_t eraseAfterRunCode = WriteTime(7) - WriteTime(6);
    EXPECT_GE(eraseAfterRunCode, 1900u + 500u);
    EXPECT_LT(eraseAfterRunCode, 1900u + 500u + 50u);
}

TEST_F(EngineRun, LongSegmentIsCutIntoFullBlocksAndOneShortOne)
{
    TestImage bigLoader{{0x0500, 5}, {0x0600, 4276}};
    TestImage oneBlockFlash{{0x80200, 5}};
    line->AcceptEverything();
    Run(oneBlockFlash, bigLoader);

    ASSERT_EQ(results, (std::vector<uint32_t>{1}));
    std::vector<size_t> ramFrameSizes;
    for (const auto& c : line->Commands()) {
        if (c.code == 0x13) {
            ramFrameSizes.push_back(c.frame.size() - 5);
        }
    }
    std::vector<size_t> expected = {5};
    expected.insert(expected.end(), 17, 250);
    expected.push_back(26);
    EXPECT_EQ(ramFrameSizes, expected);
    // The last block of the long segment starts 4250 bytes in.
    const auto& last = line->Commands()[2 + 18].frame;
    EXPECT_EQ(last[2], 0x16);  // 0x0600 + 4250 = 0x169A
    EXPECT_EQ(last[3], 0x9A);
}

TEST_F(EngineRun, SecondRunOnTheSameEngineWorks)
{
    line->AcceptEverything();
    Run();
    const size_t firstRunWrites = line->Writes().size();
    Run();

    EXPECT_EQ(results, (std::vector<uint32_t>{1, 1}));
    ASSERT_EQ(line->Writes().size(), 2 * firstRunWrites);
    const auto all = WrittenRecords();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<std::ptrdiff_t>(firstRunWrites), all.end()),
              ExpectedWrites());
}

// ---- refusals -------------------------------------------------------------

struct RefusalCase {
    uint32_t commandIndex;  // counted over the run, Debug On is 0
    const char* message;
};

class EngineRefusal : public EngineRun, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(EngineRefusal, StopsAtOnceWithItsMessageAndResult7)
{
    const RefusalCase& c = GetParam();
    line->RefuseCommand(c.commandIndex);
    Run();

    EXPECT_EQ(results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(messages, (std::vector<std::string>{c.message}));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], std::string("message ") + c.message);
    EXPECT_EQ(line->Commands().size(), c.commandIndex + 1) << "nothing may be sent after a refusal";
}

INSTANTIATE_TEST_SUITE_P(
    EveryCommandAndBlock, EngineRefusal,
    ::testing::Values(RefusalCase{0, "Debug On command failed"},
                      RefusalCase{1, "Reset command failed"},
                      RefusalCase{2, "RamWrite failed at RAM Segment 0, Write Offset $0"},
                      RefusalCase{3, "RamWrite failed at RAM Segment 1, Write Offset $0"},
                      RefusalCase{4, "RamWrite failed at RAM Segment 2, Write Offset $0"},
                      RefusalCase{5, "RamWrite failed at RAM Segment 2, Write Offset $fa"},
                      RefusalCase{6, "RunCode command failed"},
                      RefusalCase{7, "Erase command failed"},
                      RefusalCase{8, "FlashWrite failed at Segment 0, Write Offset $0"},
                      RefusalCase{9, "FlashWrite failed at Segment 1, Write Offset $0"},
                      RefusalCase{10, "FlashWrite failed at Segment 2, Write Offset $0"},
                      RefusalCase{11, "FlashWrite failed at Segment 2, Write Offset $1f4"}));

TEST_F(EngineRun, RefusedBlocksOfAFiveSegmentLoaderNameTheirOwnPosition)
{
    const TestImage fiveSegments{{0x0500, 5}, {0x0600, 760}, {0x0900, 10}, {0x0A00, 3}, {0x0B00, 2}};
    const TestImage oneBlockFlash{{0x80200, 5}};
    // Commands: 0 Debug On, 1 Reset, 2 segment 0, 3..6 segment 1 at 0, 250,
    // 500 and 750, 7 segment 2, 8 segment 3, 9 segment 4.
    line->RefuseCommand(5);
    Run(oneBlockFlash, fiveSegments);
    line->RefuseCommand(static_cast<uint32_t>(line->Commands().size()) + 9);  // indices run on over runs
    Run(oneBlockFlash, fiveSegments);

    EXPECT_EQ(results, (std::vector<uint32_t>{7, 7}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RamWrite failed at RAM Segment 1, Write Offset $1f4",
                                                  "RamWrite failed at RAM Segment 4, Write Offset $0"}));
}

TEST_F(EngineRun, RefusedEraseSendsNoFlashBlock)
{
    line->SetDevice([](const DeviceCommand& c) -> std::optional<DeviceReply> {
        return DeviceReply{c.code == 0x19 ? MemoryLine::kRefused : MemoryLine::kAccepted, 0};
    });
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(messages, (std::vector<std::string>{"Erase command failed"}));
    EXPECT_EQ(line->Writes().back().bytes, kErase);
}

// ---- time limits ----------------------------------------------------------

TEST_F(EngineRun, SilenceAfterDebugOnTimesOutJustOverTwoSeconds)
{
    Run();  // no device behaviour: nothing ever answers
    EXPECT_EQ(results, (std::vector<uint32_t>{6}));
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(line->Writes().size(), 1u);
    EXPECT_EQ(resultTimeMs - WriteTime(0), 2001u);
}

struct LateReplyCase {
    const char* name;
    uint8_t code;       // which command answers late
    uint32_t delayMs;   // after its write
    uint32_t result;
};

void PrintTo(const LateReplyCase& c, std::ostream* os) { *os << c.name; }

class EngineLateReply : public EngineRun, public ::testing::WithParamInterface<LateReplyCase> {};

TEST_P(EngineLateReply, ReplyTimeLimitsPerCommandKind)
{
    const LateReplyCase& c = GetParam();
    line->SetDevice([&c](const DeviceCommand& command) -> std::optional<DeviceReply> {
        return DeviceReply{MemoryLine::kAccepted, command.code == c.code ? c.delayMs : 0u};
    });
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{c.result})) << c.name;
    EXPECT_TRUE(messages.empty()) << c.name;
    if (c.result == 6) {
        // Given up just over the limit after the first late command's write.
        uint32_t firstLate = 0;
        for (const auto& command : line->Commands()) {
            if (command.code == c.code) {
                firstLate = command.timeMs;
                break;
            }
        }
        const uint32_t limitMs = c.code == 0x10 ? 5000 : 2000;
        EXPECT_EQ(resultTimeMs - firstLate, limitMs + 1) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, EngineLateReply,
    ::testing::Values(LateReplyCase{"flash reply at 4.9 s", 0x10, 4900, 1},
                      LateReplyCase{"flash reply at 5.1 s", 0x10, 5100, 6},
                      LateReplyCase{"RAM reply at 1.9 s", 0x13, 1900, 1},
                      LateReplyCase{"RAM reply at the last moment", 0x13, 2000, 1},
                      LateReplyCase{"flash reply at the last moment", 0x10, 5000, 1},
                      LateReplyCase{"RAM reply at 2.1 s", 0x13, 2100, 6},
                      LateReplyCase{"Erase reply at 2.1 s", 0x19, 2100, 6}),
    [](const auto& info) { return std::to_string(info.index); });

TEST_F(EngineRun, RefusalAtTheLastMomentIsARefusalNotATimeOut)
{
    line->SetDevice([](const DeviceCommand& c) -> std::optional<DeviceReply> {
        return c.code == 0x1D ? DeviceReply{MemoryLine::kRefused, 2000} : DeviceReply{MemoryLine::kAccepted, 0};
    });
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{7}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RunCode command failed"}));
}

TEST_F(EngineRun, UnexpectedReplyCodeDuringEraseIsDroppedAndTheLimitRunsOn)
{
    // 03 0D F0 at once, the real acceptance 1.5 s later.
    line->SetDevice([this](const DeviceCommand& c) -> std::optional<DeviceReply> {
        if (c.code == 0x19) {
            line->ScheduleBytes(c.timeMs + 1500, MemoryLine::kAccepted);
            return DeviceReply{{0x03, 0x0D, 0xF0}, 0};
        }
        return DeviceReply{MemoryLine::kAccepted, 0};
    });
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_GE(WriteTime(8) - WriteTime(7), 1500u);

    // Only 0D: the wait still ends 2001 ms after the Erase frame.
    line->SetDevice([](const DeviceCommand& c) -> std::optional<DeviceReply> {
        return DeviceReply{c.code == 0x19 ? Bytes{0x03, 0x0D, 0xF0} : MemoryLine::kAccepted, 0};
    });
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 6}));
    EXPECT_EQ(resultTimeMs - line->Writes().back().timeMs, 2001u);
    EXPECT_EQ(line->Writes().back().bytes, kErase);
}

// ---- failed writes --------------------------------------------------------

TEST_F(EngineRun, ShortWriteReportsTheCablingMessageAndResult6)
{
    line->AcceptEverything();
    line->ShortWriteAfter(kDebugOn.size() + kReset.size() + 2);  // the first RAM frame gets 2 bytes out
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{6}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RS-Port write error - Check cabling"}));
    EXPECT_EQ(line->Writes().size(), 3u);
    EXPECT_EQ(events.back(), "result 6");
}

TEST_F(EngineRun, BothWritesOfAFlashBlockFailingGiveTwoMessages)
{
    line->AcceptEverything();
    size_t beforeFlash = 0;
    for (size_t i = 0; i < 8; ++i) {
        beforeFlash += ExpectedWrites()[i].size();
    }
    line->ShortWriteAfter(beforeFlash);
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{6}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RS-Port write error - Check cabling",
                                                  "RS-Port write error - Check cabling"}));
}

TEST_F(EngineRun, RefusedWriteCallTimesOutAtOnce)
{
    line->AcceptEverything();
    line->FailWrite(1);  // Reset
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{6}));
    EXPECT_EQ(messages, (std::vector<std::string>{"RS-Port write error - Check cabling"}));
    EXPECT_LT(resultTimeMs - WriteTime(1), 100u) << "a failed write must not wait for a reply time limit";
}

// ---- busy, exceptions, cancel, internal error -----------------------------

TEST_F(EngineRun, ProgramDeviceFromInsideCallbacksIsBusyAndTheRunGoesOn)
{
    std::vector<uint32_t> nested;
    bool once = false;
    engine->OnProgress = [&](uint32_t) {
        if (!once) {
            once = true;
            CallWhileRunning(nested);
        }
    };
    engine->OnMessage = [&](const char*) {
        CallWhileRunning(nested);
    };
    line->AcceptEverything();
    Run();
    EXPECT_EQ(nested, (std::vector<uint32_t>{5}));
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(WrittenRecords(), ExpectedWrites());

    line->RefuseCommand(line->Commands().size() + 7);  // Erase of the next run
    once = true;
    Run();
    EXPECT_EQ(nested, (std::vector<uint32_t>{5, 5}));
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 7}));
}

TEST_F(EngineRun, ProgramDeviceFromInsideProgressTotalIsBusyAndTheRunGoesOn)
{
    std::vector<uint32_t> nested;
    engine->OnProgressTotal = [&](uint32_t) {
        CallWhileRunning(nested);
    };
    line->AcceptEverything();
    Run();
    EXPECT_EQ(nested, (std::vector<uint32_t>{5}));
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(WrittenRecords(), ExpectedWrites());
}

TEST_F(EngineRun, ImageThatThrowsLeavesWithoutResultAndTheEngineStaysBusy)
{
    const TestImage noSegments{};
    line->AcceptEverything();
    try {
        Run(flash, noSegments);
        FAIL() << "expected the segment image's exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (0)");
    }
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(KT_CommTestAccess::State(*engine), CommState::SendRamBlock);

    const size_t writes = line->Writes().size();
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{5}));
    EXPECT_EQ(line->Writes().size(), writes);
}

TEST_F(EngineRun, EmptySlotIsSentAsAnEmptyBlock)
{
    SegmentList list;
    list.push_back(nullptr);
    const SBF_Wrapper emptySlot(std::move(list));
    line->AcceptEverything();
    engine->ProgramDevice(flash.Image(), emptySlot, [this](uint32_t code) { results.push_back(code); });
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
    EXPECT_EQ(line->Writes().at(2).bytes, (Bytes{0x05, 0x13, 0x00, 0x00, 0xE8}));
}

TEST_F(EngineRun, CancelFlagInterruptsBetweenPassesAndInsidePauses)
{
    std::atomic<bool> cancel{false};
    engine->SetCancelFlag(&cancel);
    line->AcceptEverything();
    engine->OnProgress = [&](uint32_t sent) {
        if (sent == 253) {
            cancel = true;
        }
    };
    EXPECT_THROW(
        {
            try {
                Run();
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Interrupted");
                throw;
            }
        },
        Exception);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(line->Writes().size(), 5u) << "the block being sent goes out, no further one";

    // On a fresh engine: cancelled during the 600 ms pause after Reset.
    ManualClock clock2;
    auto line2 = std::make_unique<MemoryLine>(clock2);
    MemoryLine* raw = line2.get();
    raw->SetDevice([&](const DeviceCommand& c) -> std::optional<DeviceReply> {
        if (c.code == 0x20) {
            cancel = true;
        }
        return DeviceReply{MemoryLine::kAccepted, 0};
    });
    cancel = false;
    KT_Comm engine2(std::move(line2), clock2);
    engine2.SetCancelFlag(&cancel);
    EXPECT_THROW(engine2.ProgramDevice(flash.Image(), loader.Image(), [&](uint32_t c) { results.push_back(c); }),
                 Exception);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(raw->Writes().size(), 2u);
    EXPECT_LT(clock2.TotalSleptMs(), 600u);
}

TEST_F(EngineRun, StateOutsideTheTableEndsWithResult4)
{
    std::vector<uint32_t> codes;
    KT_CommTestAccess::SetOnResult(*engine, [&](uint32_t code) { codes.push_back(code); });
    KT_CommTestAccess::SetState(*engine, static_cast<CommState>(77));
    KT_CommTestAccess::RunSequence(*engine);
    EXPECT_EQ(codes, (std::vector<uint32_t>{4}));
    EXPECT_EQ(KT_CommTestAccess::State(*engine), CommState::Idle);

    line->AcceptEverything();
    Run();
    EXPECT_EQ(results, (std::vector<uint32_t>{1}));
}

TEST_F(EngineRun, ResultCallbackMayStartTheNextRun)
{
    line->AcceptEverything();
    int runs = 0;
    std::function<void(uint32_t)> again = [&](uint32_t code) {
        results.push_back(code);
        if (++runs < 2) {
            engine->ProgramDevice(flash.Image(), loader.Image(), again);
        }
    };
    engine->ProgramDevice(flash.Image(), loader.Image(), again);
    EXPECT_EQ(results, (std::vector<uint32_t>{1, 1}));
    EXPECT_EQ(line->Writes().size(), 2 * ExpectedWrites().size());
}

}  // namespace
}  // namespace norvane
