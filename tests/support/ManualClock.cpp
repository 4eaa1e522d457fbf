/*
 * Moves a counter in place of real time: from 100 with auto-advance 5, readings give 100, 105,
 * 110.
 */
#include "tests/support/ManualClock.h"

namespace norvane {

uint32_t ManualClock::NowMs()
{
    const uint32_t reading = nowMs_;
    nowMs_ += autoAdvanceMs_;
    return reading;
}

void ManualClock::SleepMs(uint32_t ms)
{
    ++sleepCalls_;
    totalSleptMs_ += ms;
    nowMs_ += ms;
}

}  // namespace norvane
