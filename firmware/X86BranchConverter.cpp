#include "firmware/X86BranchConverter.h"

#include <array>

#include "firmware/ByteOrder.h"

namespace norvane {

namespace {

constexpr size_t kInstructionBytes = 5;  // opcode + 32-bit relative operand

// An operand is treated as a branch target only if its top byte looks like the
// sign extension of a short displacement.
constexpr bool IsSignByte(uint8_t b) { return b == 0x00 || b == 0xFF; }

// The mask holds which of the three bytes before a candidate opcode were
// themselves E8/E9 opcodes that were not converted: bit k stands for the byte
// k + 1 places back. Some patterns make the candidate unlikely to be a real
// call or jump and it is skipped.
//
// Per mask: may the candidate be converted at all? Not when two or more of
// the three bytes before it were such opcodes (masks 3, 5, 6, 7).
constexpr std::array<bool, 8> kMaskAllowsConversion = {true, true, true, false,
                                                       true, false, false, false};
// Per mask: how far back the farthest of those opcodes lies (0: none). Its
// operand would end at p[4 - index], the byte probed before converting; after
// converting, the same byte of the target (from bit 24 - 8 * index up) is
// checked again.
constexpr std::array<uint32_t, 8> kMaskToByteIndex = {0, 1, 2, 2, 3, 3, 3, 3};

}  // namespace

void X86BranchDecode(uint8_t* data, size_t sizeBytes) {
    if (sizeBytes < kInstructionBytes) return;
    const size_t lastStart = sizeBytes - kInstructionBytes;

    uint32_t mask = 0;
    bool havePrevious = false;
    size_t previous = 0;  // position of the last opcode candidate

    size_t pos = 0;
    while (pos <= lastStart) {
        uint8_t* p = data + pos;
        if ((p[0] & 0xFE) != 0xE8) {
            ++pos;
            continue;
        }

        const size_t distance = havePrevious ? pos - previous : kInstructionBytes;
        if (distance > 3) {
            mask = 0;
        } else {
            mask = (mask << (distance - 1)) & 0x7;
            if (mask != 0) {
                const uint8_t probe = p[4 - kMaskToByteIndex[mask]];
                if (!kMaskAllowsConversion[mask] || IsSignByte(probe)) {
                    previous = pos;
                    havePrevious = true;
                    mask = ((mask << 1) & 0x7) | 1;
                    ++pos;
                    continue;
                }
            }
        }
        previous = pos;
        havePrevious = true;

        if (!IsSignByte(p[4])) {
            mask = ((mask << 1) & 0x7) | 1;
            ++pos;
            continue;
        }

        // Positions wrap at 32 bits like the operand itself.
        const uint32_t nextIp = static_cast<uint32_t>(pos + kInstructionBytes);
        uint32_t operand = ReadLe32(p + 1);
        uint32_t target = 0;
        for (;;) {
            target = operand - nextIp;
            if (mask == 0) break;
            const uint32_t shiftBits = kMaskToByteIndex[mask] * 8;
            if (!IsSignByte(static_cast<uint8_t>(target >> (24 - shiftBits)))) break;
            operand = target ^ ((uint32_t{1} << (32 - shiftBits)) - 1);
        }
        p[4] = (target >> 24) & 1 ? 0xFF : 0x00;
        p[3] = static_cast<uint8_t>(target >> 16);
        p[2] = static_cast<uint8_t>(target >> 8);
        p[1] = static_cast<uint8_t>(target);
        pos += kInstructionBytes;
    }
}

}  // namespace norvane
