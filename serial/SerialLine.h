#pragma once

#include <cstdint>

namespace norvane {

// The operations the protocol engine uses on its line. USerIO is the real
// one; tests substitute an in-memory line driven by a hand-set clock.
class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Writes `length` bytes; returns how many the port took (0 on failure or
    // when closed). Blocks at most for the write time-out. Never throws.
    virtual int32_t Write(const uint8_t* bytes, int32_t length) = 0;
    // Unread bytes in the receive ring (runs the receive pump first).
    virtual uint32_t Available() = 0;
    // Ring byte at read position + offset (modulo ring size); consumes nothing.
    virtual uint8_t Peek(int32_t offset) = 0;
    // All or nothing: zero-fills `dest[0..length)`, then copies `length` unread
    // bytes and returns length, or returns 0 and consumes nothing.
    virtual int32_t Read(uint8_t* dest, uint32_t length) = 0;
    // Blocks the caller until input may have arrived that the next Available
    // will see, or until `timeoutMs` milliseconds have passed, whichever comes
    // first. `bytesWanted` (at least 1) is how much input the caller can use:
    // once the first byte is there, a line may wait as long as the rest takes
    // to come on the wire, so one pump gets all of it. Reads nothing itself.
    // May return early (a caller checks again and waits again); a line that
    // cannot wait returns at once, and its caller keeps polling. Never throws.
    virtual void WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted)
    {
        (void)timeoutMs;
        (void)bytesWanted;
    }
    // The rate the line is set to, in bits per second, when bytes on it take
    // their time on a wire (10 bits a byte at 8N1); 0 when unknown. Whether a
    // given line keeps it (a pseudo-terminal or a USB device without a UART
    // need not) the engine finds out from the replies.
    virtual uint32_t BitsPerSecond() const { return 0; }
};

}  // namespace norvane
