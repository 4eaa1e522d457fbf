#pragma once

#include <cstdint>

namespace norvane {

// Millisecond clock as the serial line, the reply time limits, the engine and
// the update worker see it. Readings wrap modulo 2^32; elapsed time is the
// unsigned difference of two readings.
class Clock {
public:
    virtual ~Clock() = default;

    // Milliseconds since some fixed point; two readings within one tick are equal.
    virtual uint32_t NowMs() = 0;
    // Pauses the calling thread for at least `ms` milliseconds.
    virtual void SleepMs(uint32_t ms) = 0;
    // One-millisecond resolution request and its release; every Begin is
    // matched by exactly one End. A no-op where the clock already ticks in ms.
    virtual void BeginResolution() {}
    virtual void EndResolution() {}
};

// The process-wide monotonic clock (steady clock, truncated to 32 bits).
Clock& SystemClock();

// Holds a one-millisecond resolution request for its lifetime.
class TimerResolution {
public:
    explicit TimerResolution(Clock& clock) : clock_(clock) { clock_.BeginResolution(); }
    ~TimerResolution() { clock_.EndResolution(); }
    TimerResolution(const TimerResolution&) = delete;
    TimerResolution& operator=(const TimerResolution&) = delete;

private:
    Clock& clock_;
};

}  // namespace norvane
