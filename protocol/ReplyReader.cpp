#include "protocol/ReplyReader.h"

#include <cstring>

namespace norvane {

namespace {

// Drops the oldest unread byte; false when the line would not give it up
// (a closed port), so callers never spin on it.
bool DropOneByte(SerialLine& line)
{
    uint8_t dropped = 0;
    return line.Read(&dropped, 1) == 1;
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
        bytesMissing = length - available;
        return 0;  // the rest of the frame is still on its way
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        sum = static_cast<uint8_t>(sum + line.Peek(static_cast<int32_t>(i)));
    }
    const uint8_t expected = static_cast<uint8_t>(-sum);
    if (expected != line.Peek(static_cast<int32_t>(length - 1))) {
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
