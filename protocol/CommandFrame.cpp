/*
 * Frames a payload as a length byte, the payload and a checksum that brings the sum of all bytes
 * to zero modulo 256.
 */
#include "protocol/CommandFrame.h"

#include <cstring>

namespace norvane {

uint8_t FrameChecksum(const uint8_t* bytes, uint32_t count)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
        sum = static_cast<uint8_t>(sum + bytes[i]);
    }
    return static_cast<uint8_t>(-sum);
}

uint32_t BuildCommandFrame(const uint8_t* payload, uint32_t n, uint8_t* dest)
{
    if (n > kMaxPayloadBytes) {
        return 0;
    }
    const uint32_t length = n + 2;
    // Goes before the length write: a payload starting at dest would lose its first byte.
    if (n > 0 && payload != dest + 1) {
        std::memmove(dest + 1, payload, n);
    }
    dest[0] = static_cast<uint8_t>(length);
    // Payload {0x10} gives 03 10 ED.
    dest[n + 1] = FrameChecksum(dest, n + 1);
    return length;
}

}  // namespace norvane
