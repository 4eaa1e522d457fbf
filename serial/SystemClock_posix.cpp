#include "serial/Clock.h"

#include <chrono>
#include <thread>

namespace norvane {

namespace {

// The steady clock already has sub-millisecond steps here, so the resolution
// request has nothing to do.
class SteadyMillisecondClock final : public Clock {
public:
    uint32_t NowMs() override
    {
        const auto sinceStart = std::chrono::steady_clock::now().time_since_epoch();
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceStart).count();
        // Keeping the low 32 bits gives the same wrap-around as a 32-bit tick counter.
        return static_cast<uint32_t>(static_cast<uint64_t>(ms));
    }

    void SleepMs(uint32_t ms) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

Clock& SystemClock()
{
    static SteadyMillisecondClock clock;
    return clock;
}

}  // namespace norvane
