#pragma once

#include <cstdint>

#include "serial/SerialLine.h"

namespace norvane {

// Smallest buffer ReadReply may be given: the longest frame a length byte allows.
inline constexpr uint32_t kReplyBufferBytes = 255;

// Takes at most one verified reply frame out of the line's receive ring into
// `dest` (at least kReplyBufferBytes) and returns its length L (>= 2), or 0.
// Never waits: fill zeros in front of a frame are dropped, an incomplete frame
// is left in the ring, and a checksum mismatch drops exactly one byte so the
// next call resynchronises on the following byte.
uint32_t ReadReply(SerialLine& line, uint8_t* dest);
// The same; when it returns 0, `needMoreBytes` says whether nothing more can
// be made of the ring as it stands (empty, only part of a frame, or a line
// that gives no bytes up), so a caller may wait for input before calling
// again. False after a dropped byte: the next call may find a frame at once.
uint32_t ReadReply(SerialLine& line, uint8_t* dest, bool& needMoreBytes);

// Turns the frame that ReadReply gave (`count` bytes) into its payload at
// buffer[0] and returns the payload length; the two bytes the move frees
// behind the payload are cleared. Gives 0 for a count below 2, for a frame without payload
// (02 FE), and for a buffer whose length byte does not match `count`.
uint32_t ExtractPayload(uint8_t* buffer, uint32_t count);

}  // namespace norvane
