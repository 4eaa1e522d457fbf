#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane {

// The device's own checksum code, written apart from the updater's so that the
// simulated device checks the updater instead of sharing its mistakes.

// Sum of the bytes modulo 256; a frame is intact when all its bytes sum to 0.
uint8_t DeviceByteSum(const uint8_t* bytes, size_t count);

// The byte that makes `bytes` plus itself sum to 0 modulo 256.
uint8_t DeviceFrameChecksum(const uint8_t* bytes, size_t count);

// CRC-16 of the flash data blocks: polynomial 0x1021, initial value 0x1021,
// most significant bit first, no reflection, no final XOR.
// "123456789" gives 0x5E86; no bytes give 0x1021.
uint16_t DeviceCrc16(const uint8_t* bytes, size_t count);

}  // namespace norvane
