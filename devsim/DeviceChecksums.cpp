/*
 * Computes the device side's two checks without any state kept between calls: a byte sum for
 * frames and a bitwise CRC for flash data.
 */
#include "devsim/DeviceChecksums.h"

namespace norvane {

namespace {
constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr uint16_t kCrcInitialValue = 0x1021;
}  // namespace

uint8_t DeviceByteSum(const uint8_t* bytes, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum = static_cast<uint8_t>(sum + bytes[i]);
    return sum;
}

uint8_t DeviceFrameChecksum(const uint8_t* bytes, size_t count) {
    // For 03 0C the sum is 0F, so the result is F1; a sum of 0 gives 0x100, which the cast turns
    // into 0.
    return static_cast<uint8_t>(0x100 - DeviceByteSum(bytes, count));
}

uint16_t DeviceCrc16(const uint8_t* bytes, size_t count) {
    // Table-free on purpose: the device side favours the obvious form over speed.
    uint16_t crc = kCrcInitialValue;
    for (size_t i = 0; i < count; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool dataBit = (bytes[i] >> bit) & 1;
            const bool topBit = (crc & 0x8000) != 0;
            crc = static_cast<uint16_t>(crc << 1);
            if (dataBit != topBit) crc ^= kCrcPolynomial;
        }
    }
    return crc;
}

}  // namespace norvane
