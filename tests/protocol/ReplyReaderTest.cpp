// Taking replies out of the receive ring: fill zeros, incomplete frames,
// checksum resynchronisation, payload extraction.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "protocol/ReplyReader.h"
#include "tests/support/ManualClock.h"
#include "tests/support/MemoryLine.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;
using test::MemoryLine;

class ReplyReaderTest : public ::testing::Test {
protected:
    ManualClock clock{1000};
    MemoryLine line{clock};
    uint8_t buffer[kReplyBufferBytes];

    void SetUp() override { std::memset(buffer, 0xEE, sizeof buffer); }
    void Arrive(Bytes bytes) { line.ScheduleBytes(clock.NowMs(), std::move(bytes)); }
};

TEST_F(ReplyReaderTest, EmptyRingGivesNothing)
{
    EXPECT_EQ(ReadReply(line, buffer), 0u);
}

TEST_F(ReplyReaderTest, FillZerosAreDroppedAndPayloadMovesToTheFront)
{
    Arrive({0x00, 0x00, 0x03, 0x0C, 0xF1});
    ASSERT_EQ(ReadReply(line, buffer), 3u);
    EXPECT_EQ(line.UnreadCount(), 0u);
    ASSERT_EQ(ExtractPayload(buffer, 3), 1u);
    EXPECT_EQ(buffer[0], 0x0C);
    EXPECT_EQ(buffer[1], 0x00);
    EXPECT_EQ(buffer[2], 0x00);
}

TEST_F(ReplyReaderTest, OnlyZerosEmptyTheRing)
{
    Arrive({0x00, 0x00, 0x00});
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 0u);
}

struct MissingCase {
    const char* name;
    Bytes ring;
    uint32_t length;        // what ReadReply gives
    uint32_t bytesMissing;  // and how much more input it says would help
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderMissing : public ReplyReaderTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(ReplyReaderMissing, SaysHowManyBytesTheFrameStillLacks)
{
    const MissingCase& c = GetParam();
    if (!c.ring.empty()) {
        Arrive(c.ring);
    }
    uint32_t bytesMissing = 99;
    EXPECT_EQ(ReadReply(line, buffer, bytesMissing), c.length);
    EXPECT_EQ(bytesMissing, c.bytesMissing);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, ReplyReaderMissing,
    ::testing::Values(MissingCase{"Empty", {}, 0, kAnswerFrameBytes},
                      MissingCase{"OnlyZeros", {0x00, 0x00}, 0, kAnswerFrameBytes},
                      MissingCase{"LengthByteOnly", {0x03}, 0, 2},
                      MissingCase{"LastByteMissing", {0x00, 0x03, 0x0C}, 0, 1},
                      MissingCase{"LongFrameBegun", {0xFF, 0x01, 0x02}, 0, 252},
                      MissingCase{"BadChecksumDropsAByte", {0x03, 0x0C, 0xF0}, 0, 0},
                      MissingCase{"WholeFrame", {0x03, 0x0C, 0xF1, 0x03}, 3, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A length byte whose frame cannot complete from what is there, with a whole
// reply behind it: the torn tail of a repeated reply (its 03 dropped, 0C F1
// left) in front of the real answer.
struct ResyncCase {
    const char* name;
    Bytes ring;
    Bytes frame;            // what ReadReply gives within a few calls; empty: nothing
    uint32_t unreadAfter;   // left in the ring after the last call
};

void PrintTo(const ResyncCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderResync : public ReplyReaderTest, public ::testing::WithParamInterface<ResyncCase> {};

TEST_P(ReplyReaderResync, AWholeReplyBehindATornFrameIsFound)
{
    const ResyncCase& c = GetParam();
    Arrive(c.ring);
    uint32_t length = 0;
    for (int call = 0; call < 4 && length == 0; ++call) {
        length = ReadReply(line, buffer);
    }
    EXPECT_EQ(Bytes(buffer, buffer + length), c.frame);
    EXPECT_EQ(line.UnreadCount(), c.unreadAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Rings, ReplyReaderResync,
    ::testing::Values(
        ResyncCase{"TornTailThenAccepted", {0x0C, 0xF1, 0x03, 0x0C, 0xF1}, {0x03, 0x0C, 0xF1}, 0},
        ResyncCase{"TornTailThenRefused", {0x0C, 0xF1, 0x03, 0x0B, 0xF2}, {0x03, 0x0B, 0xF2}, 0},
        ResyncCase{"ReplyBehindAndMoreAfterIt", {0x0C, 0x03, 0x0C, 0xF1, 0x03}, {0x03, 0x0C, 0xF1}, 1},
        // A longer frame that starts earlier but holds the reply: the reply
        // was whole first, as a reader meeting the bytes one by one finds.
        ResyncCase{"FirstCompleteWinsOverFirstStarting",
                   {0x0C, 0x08, 0x03, 0x0C, 0xF1, 0x00, 0x00, 0x00, 0xF8}, {0x03, 0x0C, 0xF1}, 4},
        // Nothing valid behind it: the frame may still be coming, so it stays.
        ResyncCase{"NoWholeFrameBehind", {0x0C, 0xF1, 0x03, 0x0C}, {}, 4},
        ResyncCase{"OnlyABadFrameBehind", {0x0C, 0xF1, 0x03, 0x0C, 0xF0}, {}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// What the drop before a command sees in the unread bytes.
struct ScanCase {
    const char* name;
    Bytes ring;
    uint32_t wholeBytes;
    uint32_t bytesMissing;
    bool refusal;
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class ReplyReaderScan : public ReplyReaderTest, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ReplyReaderScan, SettledBytesABegunFrameAndRefusals)
{
    const ScanCase& c = GetParam();
    Arrive(c.ring);
    const uint32_t unread = line.Available();
    const UnreadScan scan = ScanUnread(line, unread);
    EXPECT_EQ(scan.wholeBytes, c.wholeBytes);
    EXPECT_EQ(scan.bytesMissing, c.bytesMissing);
    EXPECT_EQ(scan.refusal, c.refusal);
    EXPECT_EQ(line.UnreadCount(), unread) << "a scan takes nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Rings, ReplyReaderScan,
    ::testing::Values(ScanCase{"Accepted", {0x03, 0x0C, 0xF1}, 3, 0, false},
                      ScanCase{"RefusedBehindFill", {0x00, 0x03, 0x0B, 0xF2}, 4, 0, true},
                      ScanCase{"AcceptedThenARepeatBegun", {0x03, 0x0C, 0xF1, 0x03}, 3, 2, false},
                      ScanCase{"RefusalBegunIsNotYetARefusal", {0x03, 0x0B}, 0, 1, false},
                      ScanCase{"RefusalBehindATornTail", {0x0C, 0xF1, 0x03, 0x0B, 0xF2}, 5, 0, true},
                      ScanCase{"BadChecksumRefusalIsNoRefusal", {0x03, 0x0B, 0xF1}, 1, 9, false},
                      // Whole before the frame around it is: bytes met one by one
                      // give the refusal first.
                      ScanCase{"RefusalWholeBeforeTheFrameAroundIt",
                               {0x06, 0x03, 0x0B, 0xF2, 0x00, 0xFA}, 5, 249, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyReaderTest, IncompleteFrameStaysUntilItsLastByteArrives)
{
    Arrive({0x03, 0x0C});
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 2u);
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 2u);

    Arrive({0xF1});
    ASSERT_EQ(ReadReply(line, buffer), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x03, 0x0C, 0xF1}));
}

TEST_F(ReplyReaderTest, ChecksumMismatchDropsExactlyOneByte)
{
    Arrive({0x03, 0x0C, 0xF0});
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 2u);
    // 0C is now a length of twelve: the reader waits without taking anything.
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 2u);
}

TEST_F(ReplyReaderTest, ResynchronisesOnGarbageInFrontOfAReply)
{
    // 04 asks for four bytes whose checksum fails, then 01 and 02 fail in
    // turn; one byte goes each time until the real reply lines up.
    Arrive({0x04, 0x01, 0x02, 0x03, 0x0C, 0xF1, 0x03, 0x0B, 0xF2});
    uint32_t length = 0;
    int calls = 0;
    while ((length = ReadReply(line, buffer)) == 0 && ++calls < 20) {
    }
    ASSERT_EQ(length, 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{0x03, 0x0C, 0xF1}));
    ASSERT_EQ(ReadReply(line, buffer), 3u);
    EXPECT_EQ(buffer[1], 0x0B);
}

TEST_F(ReplyReaderTest, LengthOneNeverPasses)
{
    Arrive({0x01});
    EXPECT_EQ(ReadReply(line, buffer), 0u);
    EXPECT_EQ(line.UnreadCount(), 0u);
}

TEST_F(ReplyReaderTest, FrameWithoutPayloadCountsAsNoReply)
{
    Arrive({0x02, 0xFE});
    ASSERT_EQ(ReadReply(line, buffer), 2u);
    EXPECT_EQ(ExtractPayload(buffer, 2), 0u);
    EXPECT_EQ(buffer[0], 0x00);
    EXPECT_EQ(buffer[1], 0x00);
}

TEST_F(ReplyReaderTest, LongestFrameFitsTheBuffer)
{
    Bytes frame(255, 0x01);
    frame[0] = 0xFF;
    frame[1] = 0x0C;
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < frame.size(); ++i) {
        sum = static_cast<uint8_t>(sum + frame[i]);
    }
    frame[254] = static_cast<uint8_t>(-sum);
    Arrive(frame);
    ASSERT_EQ(ReadReply(line, buffer), 255u);
    EXPECT_EQ(ExtractPayload(buffer, 255), 253u);
    EXPECT_EQ(buffer[0], 0x0C);
    EXPECT_EQ(buffer[253], 0x00);
    EXPECT_EQ(buffer[254], 0x00);
}

TEST(ExtractPayload, ShortCountsAreClearedAndGiveZero)
{
    uint8_t one[1] = {0x03};
    EXPECT_EQ(ExtractPayload(one, 1), 0u);
    EXPECT_EQ(one[0], 0x00);
    uint8_t none[1] = {0x55};
    EXPECT_EQ(ExtractPayload(none, 0), 0u);
    EXPECT_EQ(none[0], 0x55);
}

TEST(ExtractPayload, LengthByteBeyondCountIsNotTrusted)
{
    uint8_t frame[3] = {0x09, 0x0C, 0xEB};
    EXPECT_EQ(ExtractPayload(frame, 3), 0u);
    EXPECT_EQ(Bytes(frame, frame + 3), (Bytes{0, 0, 0}));
}

}  // namespace
}  // namespace norvane
