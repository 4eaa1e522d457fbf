#include <gtest/gtest.h>

#include <string>

#include "devsim/DeviceChecksums.h"
#include "devsim/FrameScanner.h"
#include "tests/devsim/DeviceFrames.h"

namespace norvane::devsim_test {
namespace {

TEST(DeviceCrc16, MatchesTheCheckValues) {
    const std::string digits = "123456789";
    EXPECT_EQ(DeviceCrc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x5E86);
    EXPECT_EQ(DeviceCrc16(nullptr, 0), 0x1021);
    // The empty block of the protocol carries exactly this CRC field.
    EXPECT_EQ(kEmptyFlashBlock[10], 0x10);
    EXPECT_EQ(kEmptyFlashBlock[11], 0x21);
}

TEST(DeviceFrameChecksum, GivesTheUpdatersFixedFrames) {
    for (const Bytes& frame : {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode, kErase, kFlashWrite,
                               kAccepted, kRefused}) {
        EXPECT_EQ(DeviceFrameChecksum(frame.data(), frame.size() - 1), frame.back()) << Hex(frame);
        EXPECT_EQ(DeviceByteSum(frame.data(), frame.size()), 0) << Hex(frame);
    }
}

TEST(FrameScanner, SplitsStreamsLikeTheReplyReader) {
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> frames;
        bool incomplete;
        uint64_t fill;
        uint64_t checksumErrors;
    };
    const Case cases[] = {
        {"fill then frame", {0x00, 0x00, 0x03, 0x0C, 0xF1}, {kAccepted}, false, 2, 0},
        {"frame not complete yet", {0x03, 0x0C}, {}, true, 0, 0},
        // Only the 03 is dropped; 0C then waits for twelve bytes.
        {"bad checksum", {0x03, 0x0C, 0xF0}, {}, true, 0, 1},
        {"empty payload", {0x02, 0xFE}, {{0x02, 0xFE}}, false, 0, 0},
        {"length one never passes", {0x01, 0x03, 0x0C, 0xF1}, {kAccepted}, false, 0, 1},
        {"two frames back to back", Concat(kAccepted, kRefused), {kAccepted, kRefused}, false, 0, 0},
    };
    for (const Case& c : cases) {
        FrameScanner scanner;
        std::vector<Bytes> frames;
        for (uint8_t b : c.stream) {
            scanner.Push(b);
            while (auto frame = scanner.Next()) frames.push_back(*frame);
        }
        EXPECT_EQ(frames, c.frames) << c.name;
        EXPECT_EQ(scanner.HasPending(), c.incomplete) << c.name;
        EXPECT_EQ(scanner.FillBytesDropped(), c.fill) << c.name;
        EXPECT_EQ(scanner.ChecksumErrors(), c.checksumErrors) << c.name;
        EXPECT_EQ(ScanFrames(c.stream).frames, c.frames) << c.name;
    }
}

}  // namespace
}  // namespace norvane::devsim_test
