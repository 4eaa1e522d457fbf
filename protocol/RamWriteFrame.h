#pragma once

#include <cstdint>

namespace norvane {

// A RamWrite command frame: 0x13, the low 16 bits of `address` high byte
// first, then the n data bytes, wrapped by BuildCommandFrame. `dest` must hold
// n + 5 bytes. Returns n + 5, or 0 (nothing written) when n is above 250.
uint32_t BuildRamWriteFrame(uint32_t address, const uint8_t* data, uint32_t n, uint8_t* dest);

}  // namespace norvane
