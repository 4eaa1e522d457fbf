#include "serial/Clock.h"

#include <windows.h>
#include <mmsystem.h>

namespace norvane {

namespace {

// The multimedia timer: timeGetTime wraps modulo 2^32 by itself, and
// timeBeginPeriod(1) makes both it and Sleep step in single milliseconds.
class MultimediaClock final : public Clock {
public:
    uint32_t NowMs() override { return static_cast<uint32_t>(timeGetTime()); }
    void SleepMs(uint32_t ms) override { Sleep(ms); }
    void BeginResolution() override { timeBeginPeriod(kResolutionMs); }
    void EndResolution() override { timeEndPeriod(kResolutionMs); }

private:
    static constexpr UINT kResolutionMs = 1;
};

}  // namespace

Clock& SystemClock()
{
    static MultimediaClock clock;
    return clock;
}

}  // namespace norvane
