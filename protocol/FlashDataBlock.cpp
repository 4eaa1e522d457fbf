/*
 * Lays out the block in the caller's buffer, header first, then runs the CRC over the copied data.
 */
#include "protocol/FlashDataBlock.h"

#include <cstring>

#include "protocol/Crc16.h"
#include "protocol/ProtocolConstants.h"

namespace norvane {

namespace {

void PutBigEndian32(uint8_t* dest, uint32_t value)
{
    dest[0] = static_cast<uint8_t>(value >> 24);
    dest[1] = static_cast<uint8_t>(value >> 16);
    dest[2] = static_cast<uint8_t>(value >> 8);
    dest[3] = static_cast<uint8_t>(value);
}

}  // namespace

uint32_t BuildFlashDataBlock(uint32_t address, const uint8_t* data, uint32_t n, uint8_t* dest)
{
    if (n > kMaxFlashBlockDataBytes) {
        return 0;
    }
    PutBigEndian32(dest, address);
    PutBigEndian32(dest + 4, n);
    // An empty block may pass null data; its CRC field is then 00 00 10 21.
    if (n > 0) {
        // data may already lie at dest + 8, but the header has overwritten dest[0] to dest[7].
        std::memmove(dest + kFlashBlockHeaderBytes, data, n);
    }
    PutBigEndian32(dest + kFlashBlockHeaderBytes + n, Crc16(dest + kFlashBlockHeaderBytes, n));
    return n + kFlashBlockHeaderBytes + kFlashBlockCrcBytes;
}

}  // namespace norvane
