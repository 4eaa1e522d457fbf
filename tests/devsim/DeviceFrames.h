#pragma once

// Frames as the updater sends them, spelled out byte by byte where the
// protocol gives them, built here for data-carrying ones.
#include <cstdint>
#include <string>
#include <vector>

#include "devsim/DeviceChecksums.h"

namespace norvane::devsim_test {

using Bytes = std::vector<uint8_t>;

inline const Bytes kDebugOn = {0x03, 0x09, 0xF4};
inline const Bytes kReset = {0x04, 0x20, 0x00, 0xDC};
inline const Bytes kRamWriteEmpty0500 = {0x05, 0x13, 0x05, 0x00, 0xE3};
inline const Bytes kRunCode = {0x05, 0x1D, 0x05, 0x00, 0xD9};
inline const Bytes kErase = {0x05, 0x19, 0xFF, 0xFF, 0xE4};
inline const Bytes kFlashWrite = {0x03, 0x10, 0xED};
inline const Bytes kEmptyFlashBlock = {0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                       0x00, 0x00, 0x10, 0x21};
inline const Bytes kAccepted = {0x03, 0x0C, 0xF1};
inline const Bytes kRefused = {0x03, 0x0B, 0xF2};

inline Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes Pattern(size_t count, uint8_t start) {
    Bytes data(count);
    for (size_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(start + i * 7);
    return data;
}

inline Bytes RamWriteFrame(uint16_t address, const Bytes& data) {
    Bytes frame = {static_cast<uint8_t>(data.size() + 5), 0x13, static_cast<uint8_t>(address >> 8),
                   static_cast<uint8_t>(address)};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(DeviceFrameChecksum(frame.data(), frame.size()));
    return frame;
}

inline void PutBigEndian32(Bytes& bytes, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// Data block with the CRC field as given (normally DeviceCrc16 of the data).
inline Bytes FlashBlockWithCrcField(uint32_t address, const Bytes& data, uint32_t crcField) {
    Bytes block;
    PutBigEndian32(block, address);
    PutBigEndian32(block, static_cast<uint32_t>(data.size()));
    block.insert(block.end(), data.begin(), data.end());
    PutBigEndian32(block, crcField);
    return block;
}

inline Bytes FlashBlock(uint32_t address, const Bytes& data) {
    return FlashBlockWithCrcField(address, data, DeviceCrc16(data.data(), data.size()));
}

// FlashWrite frame and its block, as one stream.
inline Bytes FlashPair(uint32_t address, const Bytes& data) {
    return Concat(kFlashWrite, FlashBlock(address, data));
}

// The commands that bring a device to the point where flash blocks are taken.
inline std::vector<Bytes> PreludeToFlash() {
    return {kDebugOn, kReset, kRamWriteEmpty0500, kRunCode, kErase};
}

inline std::string Hex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string text;
    for (uint8_t b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

}  // namespace norvane::devsim_test
