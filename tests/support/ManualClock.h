#pragma once

#include <cstdint>

#include "serial/Clock.h"

namespace norvane {

// A clock driven by hand, for tests: time moves only when told to. SleepMs
// advances time instead of waiting, so a sequence with fixed pauses runs at
// once. An optional auto-advance moves time on every NowMs() reading, so a
// busy-polling loop that waits for a time limit still ends.
class ManualClock final : public Clock {
public:
    explicit ManualClock(uint32_t startMs = 0) : nowMs_(startMs) {}

    // Returns the current time, then advances it by the auto-advance step.
    uint32_t NowMs() override;
    // Advances time by `ms` (wrapping modulo 2^32) and records the request.
    void SleepMs(uint32_t ms) override;
    void BeginResolution() override { ++resolutionRequests_; }
    void EndResolution() override { ++resolutionReleases_; }

    void Advance(uint32_t ms) { nowMs_ += ms; }
    void Set(uint32_t ms) { nowMs_ = ms; }
    // Milliseconds added after every NowMs() reading; 0 (the default) keeps time still.
    void SetAutoAdvance(uint32_t msPerReading) { autoAdvanceMs_ = msPerReading; }

    uint32_t ResolutionRequests() const { return resolutionRequests_; }
    uint32_t ResolutionReleases() const { return resolutionReleases_; }
    uint32_t SleepCalls() const { return sleepCalls_; }
    // Sum of all SleepMs arguments (64-bit: does not wrap).
    uint64_t TotalSleptMs() const { return totalSleptMs_; }

private:
    uint32_t nowMs_;
    uint32_t autoAdvanceMs_ = 0;
    uint32_t resolutionRequests_ = 0;
    uint32_t resolutionReleases_ = 0;
    uint32_t sleepCalls_ = 0;
    uint64_t totalSleptMs_ = 0;
};

}  // namespace norvane
