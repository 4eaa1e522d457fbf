/*
 * Drives a DeviceModel through SessionProbe and checks its replies, memory contents, counters and
 * reply times. The device takes flash blocks only after Debug On, Reset, a RAM write, Run Code and
 * Erase, so tests that reach flash send those five frames first. Send gives the plain reply bytes,
 * while SendAt takes a sending time in nanoseconds and gives each reply byte with its due time.
 * Refusals are table-driven: a case brings the device to a state, then sends one bad input. The
 * last test mixes random bytes with valid frames while faults are switched on.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/devsim/SessionProbe.h"

namespace norvane::devsim_test {
namespace {

// Erased flash reads 0xFF, so data bytes that happen to be 0xFF are not counted and the caller has
// to allow for them.
size_t CountNotErased(const std::vector<uint8_t>& flash) {
    return static_cast<size_t>(
        std::count_if(flash.begin(), flash.end(), [](uint8_t b) { return b != 0xFF; }));
}

TEST(DeviceModelSequence, AcceptsTheUpdatersFramesInOrder) {
    SessionProbe device(FastConfig());
    // Old firmware is there before Erase, so a run that skipped it would show.
    EXPECT_GT(CountNotErased(device.Model().Flash()), kSimFlashSizeBytes / 2);

    for (const Bytes& frame : PreludeToFlash()) {
        EXPECT_EQ(device.Send(frame), kAccepted) << Hex(frame);
    }
    EXPECT_EQ(CountNotErased(device.Model().Flash()), 0u);
    // Address 0x80200, length 0, CRC field 0x1021: a block without data is still answered and
    // counted as written.
    EXPECT_EQ(device.Send(Concat(kFlashWrite, kEmptyFlashBlock)), kAccepted);

    const SimSummary summary = device.Summary();
    // Five prelude frames plus one flash pair: the FlashWrite frame and its block share a single
    // reply, so they count once.
    EXPECT_EQ(summary.accepted, 6u);
    EXPECT_EQ(summary.refusals, 0u);
    EXPECT_EQ(summary.Frames(CommandKind::RamWrite), 1u);
    EXPECT_EQ(summary.Frames(CommandKind::FlashWrite), 1u);
    EXPECT_EQ(summary.flashBlocksWritten, 1u);
    EXPECT_EQ(summary.erases, 1u);
}

TEST(DeviceModelSequence, StoresRamAndFlashDataWhereAddressed) {
    SessionProbe device(FastConfig());
    // With 250 data bytes the frame's length byte is 250 + 5 = 255, the most one byte can hold.
    const Bytes loader = Pattern(250, 0x11);
    const Bytes tail = Pattern(26, 0x90);
    const Bytes firmware = Pattern(500, 0x42);
    const Bytes lastBytes = Pattern(3, 0xA0);

    ASSERT_EQ(device.Send(kDebugOn), kAccepted);
    ASSERT_EQ(device.Send(kReset), kAccepted);
    ASSERT_EQ(device.Send(RamWriteFrame(0x0500, loader)), kAccepted);
    ASSERT_EQ(device.Send(RamWriteFrame(0x15F0 - 25, tail)), kAccepted);
    ASSERT_EQ(device.Send(kRunCode), kAccepted);
    ASSERT_EQ(device.Send(kErase), kAccepted);
    // The two writes of a pair may come apart; the reply comes after the block.
    ASSERT_EQ(device.Send(kFlashWrite), Bytes{});
    ASSERT_EQ(device.Send(FlashBlock(0x80200, firmware)), kAccepted);
    // Flash covers device addresses from 0x80000, and 0xBFFFD + 3 = 0xC0000 is the first one
    // behind it, so this block fills the last three bytes and must still be taken.
    ASSERT_EQ(device.Send(FlashPair(0xBFFFD, lastBytes)), kAccepted);

    const auto& ram = device.Model().Ram();
    EXPECT_TRUE(std::equal(loader.begin(), loader.end(), ram.begin() + 0x0500));
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), ram.begin() + 0x15F0 - 25));
    const auto& flash = device.Model().Flash();
    EXPECT_TRUE(std::equal(firmware.begin(), firmware.end(), flash.begin() + 0x200));
    EXPECT_TRUE(std::equal(lastBytes.begin(), lastBytes.end(), flash.end() - 3));
    // The firmware pattern holds 0xFF twice, at index 27 (0x42 + 27 * 7 = 255) and 256 bytes later
    // at 283, and both look erased. The expected count is 500 + 3 - 2 = 501.
    EXPECT_EQ(CountNotErased(flash), firmware.size() + lastBytes.size() -
                                         std::count(firmware.begin(), firmware.end(), 0xFF));
    EXPECT_EQ(device.Summary().ramBytesWritten, 276u);
    EXPECT_EQ(device.Summary().flashBytesWritten, 503u);
}

TEST(DeviceModelSequence, SecondRunAfterResetIsAcceptedAgain) {
    SessionProbe device(FastConfig());
    // A running loader refuses RAM writes, so the second pass works only if Debug On and Reset
    // take the device back to the start of the sequence.
    for (int run = 0; run < 2; ++run) {
        for (const Bytes& frame : PreludeToFlash()) {
            EXPECT_EQ(device.Send(frame), kAccepted) << "run " << run << ": " << Hex(frame);
        }
        EXPECT_EQ(device.Send(FlashPair(0x80000, Pattern(10, 1))), kAccepted);
    }
}

TEST(DeviceModelSequence, FlashProgrammingOnlyClearsBits) {
    SessionProbe device(FastConfig());
    for (const Bytes& frame : PreludeToFlash()) ASSERT_EQ(device.Send(frame), kAccepted);
    ASSERT_EQ(device.Send(FlashPair(0x80000, {0xF0, 0x0F})), kAccepted);
    // Programming ANDs the new byte into the old one: 0xF0 & 0x3C = 0x30 and 0x0F & 0x3C = 0x0C.
    // Only an erase sets bits back to 1.
    ASSERT_EQ(device.Send(FlashPair(0x80000, {0x3C, 0x3C})), kAccepted);
    EXPECT_EQ(device.Model().Flash()[0], 0x30);
    EXPECT_EQ(device.Model().Flash()[1], 0x0C);
}

TEST(DeviceModelSequence, SeedDecidesTheOldContent) {
    SimConfig a = FastConfig();
    SimConfig b = FastConfig();
    b.seed = a.seed + 1;
    EXPECT_EQ(DeviceModel(a).Flash(), DeviceModel(a).Flash());
    EXPECT_NE(DeviceModel(a).Flash(), DeviceModel(b).Flash());
}

// ---------------------------------------------------------------------------
// Out of order and corrupt input.

struct RefusalCase {
    // Becomes the test's name, so it must be unique within its suite and hold only letters, digits
    // and underscores.
    const char* name;
    std::vector<Bytes> acceptedBefore;
    Bytes offending;
    Bytes expectedReply;  // kRefused, or empty for silence
};

class DeviceModelRefuses : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DeviceModelRefuses, AndChangesNothing) {
    const RefusalCase& c = GetParam();
    SessionProbe device(FastConfig());
    for (const Bytes& frame : c.acceptedBefore) {
        ASSERT_EQ(device.Send(frame), kAccepted) << Hex(frame);
    }
    // Declared without a reference, so these are copies from before the offending input;
    // references to the live arrays would compare equal to themselves.
    const auto ramBefore = device.Model().Ram();
    const auto flashBefore = device.Model().Flash();
    // Compares the complete reply, so a second refusal for the rest of the same input would fail
    // as well.
    EXPECT_EQ(device.Send(c.offending), c.expectedReply) << Hex(c.offending);
    EXPECT_EQ(device.Model().Ram(), ramBefore);
    EXPECT_EQ(device.Model().Flash(), flashBefore);
}

// Each list adds one accepted frame to the one before. The frame constants are inline variables
// defined earlier in the header, so they are initialised before these lists.
const std::vector<Bytes> kUpToReset = {kDebugOn, kReset};
const std::vector<Bytes> kUpToRam = {kDebugOn, kReset, kRamWriteEmpty0500};
const std::vector<Bytes> kUpToRunCode = {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode};
const std::vector<Bytes> kUpToErase = PreludeToFlash();

// Run Code needs 0x0500 itself to have been written: data at 0x0600 does not count, though an
// empty write at 0x0500 does. The frame 05 1D 06 00 D8 adds up to 0x100, so 0 modulo 256 like the
// accepted ones, and is refused for its address, not its checksum.
INSTANTIATE_TEST_SUITE_P(
    OutOfOrder, DeviceModelRefuses,
    ::testing::Values(
        RefusalCase{"ResetBeforeDebugOn", {}, kReset, kRefused},
        RefusalCase{"RamWriteBeforeReset", {kDebugOn}, RamWriteFrame(0x0500, {1, 2}), kRefused},
        RefusalCase{"RunCodeBeforeAnyRamWrite", kUpToReset, kRunCode, kRefused},
        RefusalCase{"RunCodeWhenRamAt0500WasNotWritten",
                    {kDebugOn, kReset, RamWriteFrame(0x0600, {1, 2})}, kRunCode, kRefused},
        RefusalCase{"RunCodeElsewhere", kUpToRam, {0x05, 0x1D, 0x06, 0x00, 0xD8}, kRefused},
        RefusalCase{"RunCodeTwice", kUpToRunCode, kRunCode, kRefused},
        RefusalCase{"EraseBeforeRunCode", kUpToRam, kErase, kRefused},
        RefusalCase{"FlashWriteBeforeErase", kUpToRunCode, FlashPair(0x80200, {1, 2, 3}), kRefused},
        RefusalCase{"EmptyFlashBlockBeforeErase", kUpToRunCode, Concat(kFlashWrite, kEmptyFlashBlock),
                    kRefused},
        RefusalCase{"RamWriteOnceTheLoaderRuns", kUpToRunCode, RamWriteFrame(0x0500, {1}), kRefused}),
    [](const auto& info) { return std::string(info.param.name); });

// Limits are probed one step outside: 501 bytes where 500 are taken, 0x7FFFF just below flash,
// 0xBFFFF with a second byte just past it. CRC field 0x00011021 has the empty block's 0x1021 in
// its low half, so only the upper bytes cause the refusal. A bad checksum such as 03 09 F5 (sum
// 0x101) gets silence instead of a refusal, and so does 02 FE, whose sum fits but which has no
// command byte.
INSTANTIATE_TEST_SUITE_P(
    Corrupt, DeviceModelRefuses,
    ::testing::Values(
        RefusalCase{"RamWritePastTheEndOfRam", kUpToReset, RamWriteFrame(0xFFFF, {1, 2}), kRefused},
        RefusalCase{"ResetWithWrongParameter", {kDebugOn}, {0x04, 0x20, 0x01, 0xDB}, kRefused},
        RefusalCase{"EraseWithWrongParameter", kUpToRunCode, {0x05, 0x19, 0x00, 0x00, 0xE2},
                    kRefused},
        RefusalCase{"UnknownCommand", {kDebugOn}, {0x03, 0x55, 0xA8}, kRefused},
        RefusalCase{"FlashBlockWithBadCrc", kUpToErase,
                    Concat(kFlashWrite, FlashBlockWithCrcField(0x80200, {1, 2, 3}, 0x1234)), kRefused},
        RefusalCase{"FlashBlockCrcFieldHighBytesSet", kUpToErase,
                    Concat(kFlashWrite, FlashBlockWithCrcField(0x80200, {}, 0x00011021)), kRefused},
        RefusalCase{"FlashBlockBelowFlash", kUpToErase, FlashPair(0x7FFFF, {1, 2}), kRefused},
        RefusalCase{"FlashBlockPastTheEndOfFlash", kUpToErase, FlashPair(0xBFFFF, {1, 2}), kRefused},
        RefusalCase{"FlashBlockOf501Bytes", kUpToErase, FlashPair(0x80200, Bytes(501, 0)),
                    // Refused at the header; the zeros after it are fill.
                    kRefused},
        RefusalCase{"DebugOnWithBadChecksumIsNotAnswered", {}, {0x03, 0x09, 0xF5}, {}},
        RefusalCase{"FrameWithoutPayloadIsNotAnswered", {}, {0x02, 0xFE}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeviceModelFraming, ZeroFillAndGarbageBeforeAFrameAreDropped) {
    SessionProbe device(FastConfig());
    EXPECT_EQ(device.Send({0x00, 0x00, 0x03, 0x09, 0xF4}), kAccepted);
    // 01 fails as a frame of one byte; the device resynchronises on the next byte.
    EXPECT_EQ(device.Send(Concat({0x01}, kReset)), kAccepted);
    const SimSummary summary = device.Summary();
    EXPECT_EQ(summary.fillBytesDropped, 2u);
    EXPECT_EQ(summary.checksumErrors, 1u);
}

TEST(DeviceModelFraming, CorruptFrameHoldsTheScanUntilTheLineGoesQuiet) {
    SessionProbe device(FastConfig());
    // 03 09 F5 fails and costs its 03; 09 is then taken as a length of nine and
    // holds the Debug On behind it, as in the updater's own reader.
    EXPECT_TRUE(device.SendAt(Concat({0x03, 0x09, 0xF5}, kDebugOn), 0).empty());
    EXPECT_EQ(device.Summary().checksumErrors, 1u);
    // After a pause the half-read frame is given up and the next command is heard.
    const auto reply = device.SendAt(kDebugOn, DeviceModel::kPartialTimeoutNs + kMs);
    ASSERT_EQ(reply.size(), 3u);
    // The middle byte is the reply's code: 0x0C for accepted, 0x0B for refused.
    EXPECT_EQ(reply[1].value, 0x0C);
}

TEST(DeviceModelFraming, PauseInsideAFrameAbandonsIt) {
    SessionProbe device(FastConfig());
    EXPECT_TRUE(device.SendAt({0x03, 0x09}, 0).empty());
    // One millisecond past the limit. Had 03 09 been kept, the next byte would complete 03 09 03,
    // whose sum 0x0F is wrong, and the Debug On would be lost.
    const uint64_t later = DeviceModel::kPartialTimeoutNs + kMs;
    std::vector<TimedByte> reply = device.SendAt(kDebugOn, later);
    ASSERT_EQ(reply.size(), 3u);
    EXPECT_EQ(reply[1].value, 0x0C);
    EXPECT_EQ(device.Summary().partialsAbandoned, 1u);
}

// ---------------------------------------------------------------------------
// Line-rate timing, with exact times.

TEST(DeviceModelTiming, ReplyLeavesAfterTheFrameArrivedAndTheProcessingTime) {
    SimConfig config;
    config.lineRate = true;
    config.commandMs = 2;
    config.ramWriteMs = 3;
    config.eraseMs = 40;
    config.flashBlockMs = 5;
    const uint64_t byte = kSimLineByteTimeNs;
    SessionProbe device(config);

    struct Step {
        Bytes frame;
        uint64_t processingNs;
    };
    const Bytes ramFrame = RamWriteFrame(0x0500, Pattern(250, 3));
    // The flash pair is 3 + 512 = 515 bytes long and is charged only the block's 5 ms, with
    // nothing extra for the FlashWrite frame.
    const std::vector<Step> steps = {
        {kDebugOn, 2 * kMs}, {kReset, 2 * kMs},  {ramFrame, 3 * kMs},
        {kRunCode, 2 * kMs}, {kErase, 40 * kMs}, {FlashPair(0x80000, Pattern(500, 9)), 5 * kMs},
    };
    uint64_t sentNs = 1'000'000'000;
    for (const Step& step : steps) {
        const auto reply = device.SendAt(step.frame, sentNs);
        ASSERT_EQ(reply.size(), 3u) << Hex(step.frame);
        // All bytes were seen at once: the last one is fully in n byte times
        // after that; each reply byte is handed out when fully sent.
        const uint64_t readyNs = sentNs + step.frame.size() * byte + step.processingNs;
        // For Debug On that is 3 byte times in, 2 ms of work and 3 byte times out, so the last
        // reply byte is due 6 byte times + 2 ms after sending.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(reply[i].dueNs, readyNs + (i + 1) * byte) << Hex(step.frame) << " byte " << i;
        }
        // Never faster than the real line: the frame in, then the first reply byte.
        EXPECT_GE(reply[0].dueNs - sentNs, (step.frame.size() + 1) * 1'000'000'000ull / 11520);
        // Leaves the line idle after the last reply byte, so the next step's times do not depend
        // on this one.
        sentNs = reply.back().dueNs + 50 * kMs;
    }
}

TEST(DeviceModelTiming, SlowWriterBytesArriveOneByteTimeAfterTheyAreSeen) {
    SimConfig config;
    // No processing time, which leaves only byte times in the result. lineRate keeps its default,
    // and the time expected below holds only with it on.
    config.commandMs = 0;
    SessionProbe device(config);
    EXPECT_TRUE(device.SendAt({0x03}, 0).empty());
    EXPECT_TRUE(device.SendAt({0x09}, 1 * kMs).empty());
    // The pauses of 1 ms and 9 ms must stay shorter than kPartialTimeoutNs, or the started frame
    // would be given up.
    const auto reply = device.SendAt({0xF4}, 10 * kMs);
    ASSERT_EQ(reply.size(), 3u);
    // F4 is fully in one byte time after it was seen, the first reply byte one later.
    EXPECT_EQ(reply[0].dueNs, 10 * kMs + 2 * kSimLineByteTimeNs);
}

TEST(DeviceModelTiming, WithoutLineRateEverythingIsDueAtOnce) {
    SimConfig config = FastConfig();
    config.eraseMs = 500;  // not applied without line-rate timing
    SessionProbe device(config);
    for (const Bytes& frame : PreludeToFlash()) {
        const uint64_t sentNs = device.NowNs() + kMs;
        for (const TimedByte& b : device.SendAt(frame, sentNs)) EXPECT_EQ(b.dueNs, sentNs);
    }
}

}  // namespace
}  // namespace norvane::devsim_test

namespace norvane::devsim_test {
namespace {

// Whatever arrives on the line, the device stays within its memory and
// accounts for every reply it sends.
TEST(DeviceModelRobustness, RandomStreamsWithEveryFaultOn) {
    for (uint64_t seed = 1; seed <= 4; ++seed) {
        SimConfig config;
        config.seed = seed;
        config.faults.noise = FaultPlan::Noise{10};
        config.faults.zeroFill = FaultPlan::ZeroFill{CommandSelector{}, 2};
        config.faults.splitReplies = FaultPlan::Split{CommandSelector{}, 1};
        config.faults.refuse = ParseCommandSelector("#5");
        SessionProbe device(config);
        SeededRandom random(seed * 977);
        size_t received = 0;
        // Valid frames among the garbage keep the state machine moving.
        const std::vector<Bytes> valid = {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode, kErase,
                                          FlashPair(0x80000, Pattern(40, 3))};
        uint64_t nowNs = 0;
        for (int chunk = 0; chunk < 400; ++chunk) {
            Bytes bytes;
            if (random.Below(3) == 0) {
                bytes = valid[random.Below(static_cast<uint32_t>(valid.size()))];
            } else {
                // About two chunks in three are garbage of 0 to 599 bytes; an empty one only lets
                // time pass.
                bytes.resize(random.Below(600));
                for (auto& b : bytes) b = random.NextByte();
            }
            nowNs += random.Below(800) * kMs;
            received += device.SendAt(bytes, nowNs).size();
        }
        const SimSummary summary = device.Summary();
        // Every byte handed out must appear in the device's own count, whatever the faults do to
        // the replies.
        EXPECT_EQ(received, summary.bytesSent) << "seed " << seed;
        EXPECT_GT(summary.accepted + summary.refusals, 0u) << "seed " << seed;
        EXPECT_EQ(device.Model().Flash().size(), kSimFlashSizeBytes);
        EXPECT_EQ(device.Model().Ram().size(), kSimRamSizeBytes);
    }
}

}  // namespace
}  // namespace norvane::devsim_test
