#include "protocol/ReplyReader.h"

#include <cstring>

#include "protocol/ProtocolConstants.h"

namespace norvane {

namespace {

// Drops the oldest unread byte; false when the line would not give it up
// (a closed port), so callers never spin on it.
bool DropOneByte(SerialLine& line)
{
    uint8_t dropped = 0;
    return line.Read(&dropped, 1) == 1;
}

// True when the `length` unread bytes from `offset` on add up to zero modulo 256.
bool ChecksumHolds(SerialLine& line, uint32_t offset, uint32_t length)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + line.Peek(static_cast<int32_t>(offset + i)));
    }
    return sum == 0;
}

// True when a whole, valid frame starts `offset` bytes behind the read position.
bool FrameAt(SerialLine& line, uint32_t offset, uint32_t available)
{
    const uint32_t length = line.Peek(static_cast<int32_t>(offset));
    return length >= 2 && offset + length <= available && ChecksumHolds(line, offset, length);
}

// Where the first whole, valid frame starts after `from` (at from + 1 or
// later), or 0 when there is none among the `available` bytes.
uint32_t FrameBehind(SerialLine& line, uint32_t available, uint32_t from = 0)
{
    for (uint32_t offset = from + 1; offset + 2 <= available; ++offset) {
        if (FrameAt(line, offset, available)) {
            return offset;
        }
    }
    return 0;
}

// Drops `count` unread bytes; false when the line would not give them up.
bool DropBytes(SerialLine& line, uint32_t count)
{
    uint8_t scratch[kReplyBufferBytes];
    while (count > 0) {
        const uint32_t chunk = count < sizeof scratch ? count : static_cast<uint32_t>(sizeof scratch);
        if (line.Read(scratch, chunk) != static_cast<int32_t>(chunk)) {
            return false;
        }
        count -= chunk;
    }
    return true;
}

}  // namespace

uint32_t ReadReply(SerialLine& line, uint8_t* dest)
{
    uint32_t bytesMissing = 0;
    return ReadReply(line, dest, bytesMissing);
}

uint32_t ReadReply(SerialLine& line, uint8_t* dest, uint32_t& bytesMissing)
{
    bytesMissing = kAnswerFrameBytes;
    if (line.Available() == 0) {
        return 0;
    }
    while (line.Peek(0) == 0) {
        if (!DropOneByte(line)) {
            bytesMissing = 1;
            return 0;
        }
        if (line.Available() == 0) {
            return 0;
        }
    }
    const uint32_t length = line.Peek(0);
    const uint32_t available = line.Available();
    if (available < length) {
        // Either the rest of the frame is still on its way, or this length
        // byte is the torn tail of something else (a repeated reply whose
        // first byte was dropped): then a whole reply can sit behind it and
        // would wait for bytes that never come. A valid frame behind the
        // read position means the bytes in front of it lead nowhere.
        const uint32_t behind = FrameBehind(line, available);
        if (behind == 0) {
            bytesMissing = length - available;
            return 0;
        }
        bytesMissing = DropBytes(line, behind) ? 0 : 1;
        return 0;
    }
    if (length < 2 || !ChecksumHolds(line, 0, length)) {
        bytesMissing = DropOneByte(line) ? 0 : 1;
        return 0;
    }
    if (line.Read(dest, length) != static_cast<int32_t>(length)) {
        bytesMissing = 1;
        return 0;
    }
    bytesMissing = 0;
    return length;
}

UnreadScan ScanUnread(SerialLine& line, uint32_t count)
{
    UnreadScan scan;
    uint32_t offset = 0;
    while (offset < count) {
        const uint32_t length = line.Peek(static_cast<int32_t>(offset));
        if (length == 0) {
            ++offset;  // fill
        } else if (offset + length <= count) {
            if (FrameAt(line, offset, count)) {
                scan.refusal = scan.refusal ||
                               (length >= kAnswerFrameBytes &&
                                line.Peek(static_cast<int32_t>(offset + 1)) == kReplyRefused);
                offset += length;
            } else {
                ++offset;  // a byte of a frame that does not add up
            }
        } else {
            const uint32_t behind = FrameBehind(line, count, offset);
            if (behind == 0) {
                scan.bytesMissing = offset + length - count;
                break;
            }
            offset = behind;  // the torn frame leads nowhere: a whole one follows
        }
    }
    scan.wholeBytes = offset;
    return scan;
}

uint32_t ExtractPayload(uint8_t* buffer, uint32_t count)
{
    if (count < 2 || buffer[0] < 2 || buffer[0] > count) {
        std::memset(buffer, 0, count);
        return 0;
    }
    const uint32_t length = buffer[0];
    const uint32_t payloadLength = length - 2;
    std::memmove(buffer, buffer + 1, payloadLength);
    buffer[length - 2] = 0;
    buffer[length - 1] = 0;
    return payloadLength;
}

}  // namespace norvane
