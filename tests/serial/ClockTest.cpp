#include <gtest/gtest.h>

#include "serial/Clock.h"
#include "serial/ManualClock.h"

namespace norvane {
namespace {

TEST(ManualClockTest, ElapsedTimeAcrossTheWrapIsTheModularDifference)
{
    ManualClock clock(UINT32_MAX - 255);  // 2^32 - 256
    const uint32_t start = clock.NowMs();
    clock.Advance(272);
    const uint32_t end = clock.NowMs();
    EXPECT_EQ(end, 16u);
    EXPECT_EQ(end - start, 272u);
}

TEST(ManualClockTest, SleepAdvancesTimeInsteadOfWaiting)
{
    ManualClock clock(1000);
    clock.SleepMs(600);
    clock.SleepMs(500);
    EXPECT_EQ(clock.NowMs(), 2100u);
    EXPECT_EQ(clock.SleepCalls(), 2u);
    EXPECT_EQ(clock.TotalSleptMs(), 1100u);
    clock.Set(5);
    EXPECT_EQ(clock.NowMs(), 5u);
}

TEST(ManualClockTest, AutoAdvanceMovesTimeOnEveryReading)
{
    ManualClock clock(10);
    EXPECT_EQ(clock.NowMs(), 10u);
    EXPECT_EQ(clock.NowMs(), 10u);  // still by default
    clock.SetAutoAdvance(3);
    EXPECT_EQ(clock.NowMs(), 10u);
    EXPECT_EQ(clock.NowMs(), 13u);
    EXPECT_EQ(clock.NowMs(), 16u);
}

TEST(ManualClockTest, TimerResolutionIsRequestedAndReleasedOnce)
{
    ManualClock clock;
    {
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
    const uint32_t elapsed = clock.NowMs() - start;
    EXPECT_GE(elapsed, 20u);
    EXPECT_LT(elapsed, 10000u);  // generous: a loaded machine may oversleep
}

}  // namespace
}  // namespace norvane
