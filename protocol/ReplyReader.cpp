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
    bool needMoreBytes = false;
    return ReadReply(line, dest, needMoreBytes);
}

uint32_t ReadReply(SerialLine& line, uint8_t* dest, bool& needMoreBytes)
{
    needMoreBytes = true;
    if (line.Available() == 0) {
        return 0;
    }
    while (line.Peek(0) == 0) {
        if (!DropOneByte(line) || line.Available() == 0) {
            return 0;
        }
    }
    const uint32_t length = line.Peek(0);
    if (line.Available() < length) {
        return 0;  // the rest of the frame is still on its way
    }
    uint8_t sum = 0;
    for (uint32_t i = 0; i + 1 < length; ++i) {
        sum = static_cast<uint8_t>(sum + line.Peek(static_cast<int32_t>(i)));
    }
    const uint8_t expected = static_cast<uint8_t>(-sum);
    if (expected != line.Peek(static_cast<int32_t>(length - 1))) {
        needMoreBytes = !DropOneByte(line);
        return 0;
    }
    if (line.Read(dest, length) != static_cast<int32_t>(length)) {
        return 0;
    }
    needMoreBytes = false;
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
