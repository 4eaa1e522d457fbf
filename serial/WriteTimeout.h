#pragma once

#include <cstdint>

namespace norvane {

// How long a write may take: every port backend gives up after this.
inline constexpr uint32_t kWriteTimeoutConstantMs = 150;

// Milliseconds allowed per byte at `baudRate`: 1000 over the characters per
// second (10 bits each, rounded down), plus 1 ms. A rate below 10 baud
// leaves the 1 ms.
constexpr uint32_t WriteTimeoutMsPerByte(int32_t baudRate)
{
    constexpr int32_t kBitsPerCharacter = 10;  // start bit, 8 data bits, stop bit
    constexpr uint32_t kMsPerSecond = 1000;
    const int32_t charactersPerSecond = baudRate / kBitsPerCharacter;
    return (charactersPerSecond > 0 ? kMsPerSecond / static_cast<uint32_t>(charactersPerSecond) : 0) + 1;
}

// The write time-out for `length` bytes at `baudRate`: the per-byte time of
// each byte plus 150 ms.
constexpr uint32_t WriteTimeoutMs(int32_t baudRate, int32_t length)
{
    const uint32_t byteCount = length > 0 ? static_cast<uint32_t>(length) : 0;
    return WriteTimeoutMsPerByte(baudRate) * byteCount + kWriteTimeoutConstantMs;
}

}  // namespace norvane
