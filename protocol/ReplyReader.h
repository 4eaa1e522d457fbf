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
// The shortest frame that answers a command (length, code, checksum).
inline constexpr uint32_t kAnswerFrameBytes = 3;

// The same; when it returns 0, `bytesMissing` says whether nothing more can be
// made of the ring as it stands, and how many more bytes would complete a
// frame: the rest of a frame whose length byte is there, kAnswerFrameBytes
// for an empty ring, 1 for a line that gives no bytes up. A caller may wait
// for that much input before calling again. 0 after a dropped byte or a
// frame taken: the next call may find a frame at once.
uint32_t ReadReply(SerialLine& line, uint8_t* dest, uint32_t& bytesMissing);

// What the unread bytes hold, read with the framing rules of ReadReply but
// without taking anything: `wholeBytes` from the read position are settled
// (fill, whole frames, bytes that lead nowhere); behind them, when
// `bytesMissing` is not 0, a frame has begun whose rest is still to come.
// `refusal` is set when a whole valid refusal frame is among the settled bytes.
struct UnreadScan {
    uint32_t wholeBytes = 0;
    uint32_t bytesMissing = 0;
    bool refusal = false;
};
// Looks at the first `count` unread bytes (at most what Available reported).
UnreadScan ScanUnread(SerialLine& line, uint32_t count);

// Turns the frame that ReadReply gave (`count` bytes) into its payload at
// buffer[0] and returns the payload length; the two bytes the move frees
// behind the payload are cleared. Gives 0 for a count below 2, for a frame without payload
// (02 FE), and for a buffer whose length byte does not match `count`.
uint32_t ExtractPayload(uint8_t* buffer, uint32_t count);

}  // namespace norvane
