#include "protocol/ReplyReader.h"

#include <cstring>

#include "protocol/ProtocolConstants.h"

namespace norvane {

namespace {

// Most unread bytes one scan looks at: a receive ring's worth.
constexpr uint32_t kMaxScanBytes = 8192;

// The first unread bytes, copied once (every Peek runs the receive pump),
// with running sums so that any stretch's checksum is one subtraction.
template <uint32_t Capacity>
class UnreadWindow {
public:
    UnreadWindow(SerialLine& line, uint32_t count) : count_(count < Capacity ? count : Capacity)
    {
        sums_[0] = 0;
        for (uint32_t i = 0; i < count_; ++i) {
            bytes_[i] = line.Peek(static_cast<int32_t>(i));
            sums_[i + 1] = static_cast<uint8_t>(sums_[i] + bytes_[i]);
        }
    }

    uint32_t Count() const { return count_; }
    uint8_t At(uint32_t offset) const { return bytes_[offset]; }

    // True when a whole, valid frame starts at `offset` and ends by `end`.
    bool FrameAt(uint32_t offset, uint32_t end) const
    {
        const uint32_t length = bytes_[offset];
        return length >= 2 && offset + length <= end && sums_[offset + length] == sums_[offset];
    }

    // A frame that begins at `offset` can be beaten by one behind it that is
    // whole before it can be: a long length byte (the torn tail of a
    // repeated reply, garbage) would otherwise hold a whole reply behind it
    // until bytes come that never come, or swallow it. A reader meeting the
    // bytes one by one takes the first frame to be complete and valid; so
    // does this one, however the bytes were split into reads. Returns where
    // that frame starts (after `offset`), or 0 when the frame at `offset`
    // goes first.
    uint32_t FrameWholeEarlier(uint32_t offset) const
    {
        const uint32_t length = bytes_[offset];
        // Frames behind must be whole before this one's last byte, and here.
        const uint32_t lastEnd = offset + length <= count_ ? offset + length - 1 : count_;
        uint32_t best = 0;
        uint32_t bestEnd = lastEnd + 1;
        for (uint32_t start = offset + 1; start + 2 <= bestEnd; ++start) {
            const uint32_t end = start + bytes_[start];
            if (end < bestEnd && FrameAt(start, lastEnd)) {
                best = start;
                bestEnd = end;
            }
        }
        return best;
    }

private:
    uint32_t count_;
    uint8_t bytes_[Capacity] = {};
    uint8_t sums_[Capacity + 1] = {};
};

// Drops `count` unread bytes; false when the line would not give them up
// (a closed port), so callers never spin on it.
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
        if (!DropBytes(line, 1)) {
            bytesMissing = 1;
            return 0;
        }
        if (line.Available() == 0) {
            return 0;
        }
    }
    // Every frame looked at lies within the longest frame from here.
    const UnreadWindow<kReplyBufferBytes> window(line, line.Available());
    if (window.Count() < kReplyBufferBytes && line.Available() > window.Count()) {
        bytesMissing = 0;  // more came in while the window was read: look again at once
        return 0;
    }
    const uint32_t length = window.At(0);
    const uint32_t earlier = window.FrameWholeEarlier(0);
    if (earlier != 0) {
        bytesMissing = DropBytes(line, earlier) ? 0 : 1;
        return 0;
    }
    if (window.Count() < length) {
        bytesMissing = length - window.Count();
        return 0;  // the rest of the frame is still on its way
    }
    if (!window.FrameAt(0, length)) {
        bytesMissing = DropBytes(line, 1) ? 0 : 1;  // the next call looks from the next byte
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
    const UnreadWindow<kMaxScanBytes> window(line, count);
    UnreadScan scan;
    uint32_t offset = 0;
    while (offset < window.Count()) {
        const uint32_t length = window.At(offset);
        if (length == 0) {
            ++offset;  // fill
            continue;
        }
        const uint32_t earlier = window.FrameWholeEarlier(offset);
        if (earlier != 0) {
            offset = earlier;  // the bytes in front of it lead nowhere
        } else if (offset + length > window.Count()) {
            scan.bytesMissing = offset + length - window.Count();
            break;
        } else if (window.FrameAt(offset, window.Count())) {
            scan.refusal = scan.refusal || (length >= kAnswerFrameBytes && window.At(offset + 1) == kReplyRefused);
            offset += length;
        } else {
            ++offset;  // a byte of a frame that does not add up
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
