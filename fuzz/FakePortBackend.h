#pragma once

// A port backend for the fuzz targets: always opens, and hands out the bytes
// its owner puts in `incoming`, one per ReadByte. Each byte handed out is
// also given to `onByteRead`, so a reference model sees exactly what the
// line's ring took. Writes go to `onWrite`.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "serial/Clock.h"
#include "serial/PortBackend.h"

namespace norvane::fuzz {

class FakePortBackend final : public PortBackend {
public:
    std::deque<uint8_t> incoming;
    std::function<void(uint8_t)> onByteRead;
    // Returns the count taken; unset: every write is taken whole (none once unplugged).
    std::function<int32_t(const uint8_t*, int32_t)> onWrite;
    // Called when ReadByte finds nothing, before it says so: the moment to
    // hand over bytes whose time has come.
    std::function<void()> onEmptyRead;
    // Reads fail from then on.
    bool unplugged = false;
    // Answers WaitReadable when there is nothing to read yet (it may move the
    // clock on); unset: the backend cannot wait and the line polls.
    std::function<PortReadiness(uint32_t timeoutMs, uint32_t bytesWanted)> onWaitReadable;

    bool Open(const std::string&, int32_t) override
    {
        open_ = true;
        return true;
    }
    PortOpenFailure LastOpenFailure() const override { return PortOpenFailure::None; }
    bool IsOpen() const override { return open_; }
    void Close() override { open_ = false; }
    int32_t Write(const uint8_t* bytes, int32_t length, uint32_t) override
    {
        if (onWrite) {
            return onWrite(bytes, length);
        }
        return unplugged ? 0 : length;
    }
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted) override
    {
        if (unplugged) {
            return PortReadiness::HungUp;
        }
        if (!incoming.empty()) {
            return PortReadiness::Readable;
        }
        return onWaitReadable ? onWaitReadable(timeoutMs, bytesWanted) : PortReadiness::Unsupported;
    }
    int32_t ReadByte(uint8_t& byte) override
    {
        if (unplugged) {
            return -1;
        }
        if (incoming.empty() && onEmptyRead) {
            onEmptyRead();
        }
        if (incoming.empty()) {
            return 0;
        }
        byte = incoming.front();
        incoming.pop_front();
        if (onByteRead) {
            onByteRead(byte);
        }
        return 1;
    }

private:
    bool open_ = false;
};

// A hand-driven clock that moves one millisecond every `stride` readings, so
// a reader polling for a time limit reaches it after a countable number of
// polls; SleepMs moves it at once. The milliseconds that readings made pass
// (the reader's own work) are counted apart from those slept.
class SteppingClock final : public Clock {
public:
    explicit SteppingClock(uint32_t stride = 1) : stride_(stride == 0 ? 1 : stride) {}
    uint32_t NowMs() override
    {
        const uint32_t now = now_;
        if (++readings_ % stride_ == 0) {
            ++now_;
            ++busyMs_;
        }
        return now;
    }
    void SleepMs(uint32_t ms) override { now_ += ms; }
    // The time without moving it.
    uint32_t Peek() const { return now_; }
    uint64_t Readings() const { return readings_; }
    uint32_t BusyMs() const { return busyMs_; }

private:
    uint32_t stride_;
    uint32_t now_ = 1000;
    uint64_t readings_ = 0;
    uint32_t busyMs_ = 0;
};

}  // namespace norvane::fuzz
