#pragma once

#include <cstdint>

namespace norvane {

// The 32-bit little-endian value at p (package headers and x86 operands).
// The caller makes sure four bytes are there.
inline uint32_t ReadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace norvane
