#include "protocol/RamWriteFrame.h"

#include <cstring>

#include "protocol/CommandFrame.h"
#include "protocol/ProtocolConstants.h"

namespace norvane {

uint32_t BuildRamWriteFrame(uint32_t address, const uint8_t* data, uint32_t n, uint8_t* dest)
{
    if (n > kMaxRamBlockDataBytes) {
        return 0;
    }
    // The payload is laid out in place behind the length byte.
    dest[1] = kCmdRamWrite;
    dest[2] = static_cast<uint8_t>((address >> 8) & 0xFF);
    dest[3] = static_cast<uint8_t>(address & 0xFF);
    if (n > 0) {
        std::memmove(dest + kRamWriteHeaderBytes, data, n);
    }
    return BuildCommandFrame(dest + 1, n + 3, dest);
}

}  // namespace norvane
