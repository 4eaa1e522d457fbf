// Bytes on the line: command frames, RAM write frames, flash data blocks, CRC-16.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/CommandFrame.h"
#include "protocol/Crc16.h"
#include "protocol/FlashDataBlock.h"
#include "protocol/RamWriteFrame.h"

namespace norvane {
namespace {

using Bytes = std::vector<uint8_t>;

// One command and the exact bytes it must become. The payload pointer is borrowed, so the bytes it
// points to have to outlive the case; the expected bytes include length and checksum.
struct FixedFrameCase {
    const char* name;
    const uint8_t* payload;
    uint32_t n;
    Bytes expected;
};

// A frame is a length byte that counts the whole frame, the payload, and a checksum that brings
// the sum of all bytes to 0 modulo 256. Erase: 05 + 19 + FF + FF = 21C, and its low byte 1C needs
// E4.
TEST(CommandFrame, FixedCommandsGiveTheirFrames)
{
    const FixedFrameCase cases[] = {
        {"Debug On", kDebugOnPayload, sizeof kDebugOnPayload, {0x03, 0x09, 0xF4}},
        {"Reset", kResetPayload, sizeof kResetPayload, {0x04, 0x20, 0x00, 0xDC}},
        {"RunCode", kRunCodePayload, sizeof kRunCodePayload, {0x05, 0x1D, 0x05, 0x00, 0xD9}},
        {"Erase", kErasePayload, sizeof kErasePayload, {0x05, 0x19, 0xFF, 0xFF, 0xE4}},
        {"FlashWrite", kFlashWritePayload, sizeof kFlashWritePayload, {0x03, 0x10, 0xED}},
    };
    for (const auto& c : cases) {
        uint8_t frame[256];
        // The fill makes a write just behind the frame visible: Debug On takes bytes 0 to 2, so
        // byte 3 must still be 0xEE.
        std::memset(frame, 0xEE, sizeof frame);
        const uint32_t length = BuildCommandFrame(c.payload, c.n, frame);
        EXPECT_EQ(Bytes(frame, frame + length), c.expected) << c.name;
        EXPECT_EQ(frame[length], 0xEE) << c.name << ": wrote past the frame";
    }
}

// The length byte sets the limit. It counts itself and the checksum, so 253 payload bytes give
// 255, the largest value it can hold, and 254 would need 256.
TEST(CommandFrame, LongestPayloadFitsAndOneMoreIsRejected)
{
    uint8_t payload[254];
    std::memset(payload, 0x01, sizeof payload);
    uint8_t frame[256] = {};
    ASSERT_EQ(BuildCommandFrame(payload, 253, frame), 255u);
    EXPECT_EQ(frame[0], 0xFF);
    // The payload is all ones, so the sum before the checksum is 255 + 253 = 508, low byte 0xFC,
    // which leaves 0x04.
    EXPECT_EQ(frame[254], static_cast<uint8_t>(-(0xFF + 253)));

    std::memset(frame, 0xEE, sizeof frame);
    EXPECT_EQ(BuildCommandFrame(payload, 254, frame), 0u);
    EXPECT_EQ(frame[0], 0xEE) << "an impossible frame must leave the buffer alone";
}

struct RamFrameCase {
    const char* name;
    uint32_t address;
    Bytes data;
    Bytes expected;
};

// Five bytes go to length, 0x13, the address (high byte first) and the checksum, so a frame is
// five bytes longer than its data.
TEST(RamWriteFrame, HeaderAddressAndChecksum)
{
    const Bytes full(250, 0xAB);
    Bytes fullExpected(255, 0xAB);
    fullExpected[0] = 0xFF;
    fullExpected[1] = 0x13;
    fullExpected[2] = 0xFF;
    fullExpected[3] = 0xFF;
    // The data sums to 250 * 0xAB = 0xA6FE and the four bytes before it to 0x310. The low byte of
    // the total is 0x0E, hence 0xF2.
    fullExpected[254] = 0xF2;

    const RamFrameCase cases[] = {
        {"no data at 0x0500", 0x0500, {}, {0x05, 0x13, 0x05, 0x00, 0xE3}},
        {"address above 0xFFFF keeps its low 16 bits", 0x12345, {0x01, 0x02},
         {0x07, 0x13, 0x23, 0x45, 0x01, 0x02, 0x7B}},
        {"250 bytes make a 255-byte frame", 0xFFFF, full, fullExpected},
    };
    for (const auto& c : cases) {
        uint8_t frame[512];
        std::memset(frame, 0xEE, sizeof frame);
        const uint32_t length = BuildRamWriteFrame(c.address, c.data.data(), static_cast<uint32_t>(c.data.size()), frame);
        EXPECT_EQ(Bytes(frame, frame + length), c.expected) << c.name;
        EXPECT_EQ(frame[length], 0xEE) << c.name;
    }
}

// With five bytes of overhead, 251 data bytes would need the length 256, which does not fit its
// byte; the builder answers with 0.
TEST(RamWriteFrame, MoreThan250BytesIsRejected)
{
    Bytes data(251, 0x11);
    uint8_t frame[512];
    EXPECT_EQ(BuildRamWriteFrame(0x0500, data.data(), 251, frame), 0u);
}

// Neighbouring bytes differ and the sequence repeats only after 256 bytes, so shifted data shows
// up. It runs 3, 10, 17 and wraps at index 37, where 262 is stored as 6.
Bytes Pattern(size_t n)
{
    Bytes data(n);
    for (size_t i = 0; i < n; ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return data;
}

struct FlashBlockCase {
    const char* name;
    uint32_t address;
    Bytes data;
    uint16_t crc;
};

// The CRC covers the data alone: the empty block has a nonzero address, yet its CRC is still the
// initial value 0x1021.
TEST(FlashDataBlock, AddressCountDataAndCrcField)
{
    const FlashBlockCase cases[] = {
        {"empty block", 0x00080200, {}, 0x1021},
        {"one byte", 0x00080205, {0xA5}, 0xD67E},
        {"500 bytes", 0xA1B2C3D4, Pattern(500), 0x903C},
    };
    for (const auto& c : cases) {
        uint8_t block[600];
        std::memset(block, 0xEE, sizeof block);
        const auto n = static_cast<uint32_t>(c.data.size());
        const uint32_t length = BuildFlashDataBlock(c.address, c.data.data(), n, block);
        ASSERT_EQ(length, n + 12) << c.name;

        // The zero fill also sets what is expected of the two bytes between data and CRC, which
        // nothing below writes.
        Bytes expected(n + 12, 0x00);
        // Address and count both go out high byte first; a count of 500 becomes 00 00 01 F4.
        for (int i = 0; i < 4; ++i) {
            expected[i] = static_cast<uint8_t>(c.address >> (24 - 8 * i));
            expected[4 + i] = static_cast<uint8_t>(n >> (24 - 8 * i));
        }
        std::copy(c.data.begin(), c.data.end(), expected.begin() + 8);
        expected[n + 10] = static_cast<uint8_t>(c.crc >> 8);
        expected[n + 11] = static_cast<uint8_t>(c.crc);
        EXPECT_EQ(Bytes(block, block + length), expected) << c.name;
        EXPECT_EQ(block[length], 0xEE) << c.name;
    }
}

// With a count of 0 the data pointer may be null.
TEST(FlashDataBlock, EmptyBlockIsTwelveBytesEndingIn1021)
{
    uint8_t block[16];
    ASSERT_EQ(BuildFlashDataBlock(0x80000, nullptr, 0, block), 12u);
    EXPECT_EQ(Bytes(block + 8, block + 12), (Bytes{0x00, 0x00, 0x10, 0x21}));
}

TEST(FlashDataBlock, MoreThan500BytesIsRejected)
{
    Bytes data = Pattern(501);
    uint8_t block[600];
    EXPECT_EQ(BuildFlashDataBlock(0, data.data(), 501, block), 0u);
}

// Check values worked out independently of this implementation.
struct CrcCase {
    const char* name;
    Bytes data;
    uint16_t crc;
};

TEST(Crc16, CheckValues)
{
    const std::string digits = "123456789";
    Bytes all(256);
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<uint8_t>(i);
    }
    // Because the initial value is not zero, zero bytes change the result too: one gives 0x3331,
    // not 0x1021.
    const CrcCase cases[] = {
        {"\"123456789\"", Bytes(digits.begin(), digits.end()), 0x5E86},
        {"no bytes: the initial value", {}, 0x1021},
        {"\"A\"", {'A'}, 0x6BD4},
        {"one zero byte", {0x00}, 0x3331},
        {"one 0xFF byte", {0xFF}, 0x2DC1},
        {"0x00..0xFF", all, 0x413D},
        {"500 zeros", Bytes(500, 0x00), 0xA4A9},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Crc16(c.data.data(), static_cast<uint32_t>(c.data.size())), c.crc) << c.name;
    }
}

}  // namespace
}  // namespace norvane
