/*
 * Divides the bytes bit by bit through a 16-bit register, with no lookup table.
 */
#include "protocol/Crc16.h"

namespace norvane {

uint16_t Crc16(const uint8_t* bytes, uint32_t count)
{
    uint16_t crc = kCrc16Initial;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t b = bytes[i];
        for (int bit = 0; bit < 8; ++bit) {
            // Top register bit XOR top data bit: register 0x1021 with byte 0x80 gives 1.
            const bool feedback = ((crc >> 15) ^ (b >> 7)) & 1U;
            crc = static_cast<uint16_t>(crc << 1);
            if (feedback) {
                crc ^= kCrc16Polynomial;
            }
            b = static_cast<uint8_t>(b << 1);
        }
    }
    return crc;
}

}  // namespace norvane
