/*
 * Checks the timer-resolution guard against a clock that counts requests, and the system clock's
 * sleep against real time.
 */
#include <gtest/gtest.h>

#include "serial/Clock.h"
#include "tests/support/ManualClock.h"

namespace norvane {
namespace {

TEST(TimerResolutionTest, RequestsTheResolutionOnceAndReleasesItOnce)
{
    ManualClock clock;
    {
        // The guard lives only in this inner scope, so its release can be counted after the
        // closing brace.
        TimerResolution hold(clock);
        EXPECT_EQ(clock.ResolutionRequests(), 1u);
        EXPECT_EQ(clock.ResolutionReleases(), 0u);
    }
    EXPECT_EQ(clock.ResolutionRequests(), 1u);
    EXPECT_EQ(clock.ResolutionReleases(), 1u);
}

TEST(SystemClockTest, SleepMovesTheClockAtLeastThatFar)
{
    Clock& clock = SystemClock();
    TimerResolution hold(clock);
    const uint32_t start = clock.NowMs();
    clock.SleepMs(20);
    // Unsigned subtraction stays right if the counter wraps during the sleep.
    const uint32_t elapsed = clock.NowMs() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 10000u);  // generous: a loaded machine may oversleep
}

}  // namespace
}  // namespace norvane
