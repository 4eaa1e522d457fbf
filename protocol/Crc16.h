#pragma once

#include <cstdint>

namespace norvane {

// CRC-16 of flash data blocks: polynomial 0x1021 fed most significant bit
// first, initial value 0x1021 (the device's choice, not the usual 0x0000 or
// 0xFFFF), no reflection, no final XOR. "123456789" gives 0x5E86; no bytes
// give 0x1021.
inline constexpr uint16_t kCrc16Polynomial = 0x1021;
inline constexpr uint16_t kCrc16Initial = 0x1021;

uint16_t Crc16(const uint8_t* bytes, uint32_t count);

}  // namespace norvane
