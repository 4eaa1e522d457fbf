#pragma once

#include <cstdint>

namespace norvane {

// The data block that follows a FlashWrite frame: 32-bit address and 32-bit
// count, both big-endian, the n data bytes, then Crc16 of the data alone as a
// big-endian 32-bit number (00 00 hi lo). `dest` must hold n + 12 bytes.
// Returns n + 12, or 0 (nothing written) when n is above 500.
uint32_t BuildFlashDataBlock(uint32_t address, const uint8_t* data, uint32_t n, uint8_t* dest);

}  // namespace norvane
