#pragma once

#include <cstddef>
#include <cstdint>

namespace norvane {

// Undoes the x86 branch filter (BCJ) over a whole buffer in place: decoding
// direction, start position 0, initial state 0. E8/E9 opcodes whose 4-byte
// operand would reach past the end are not converted, so the last four bytes
// are always left as they are.
void X86BranchDecode(uint8_t* data, size_t sizeBytes);

}  // namespace norvane
