#include "diagnostics/LatencyTimerHint.h"

#include <cstdio>
#include <sstream>

namespace norvane {

std::string LatencyTimerHint(const LatencyTimerState& state, uint32_t repliesPerRun)
{
    // A timer this process may write is lowered by the line as it opens the port.
    if (!state.present || state.currentMs <= kWantedLatencyTimerMs || state.writable) {
        return {};
    }
    // Each reply waits up to the timer, less the 1 ms that remains anyway.
    const double costSeconds =
        static_cast<double>(state.currentMs - kWantedLatencyTimerMs) * repliesPerRun / 1000.0;
    char cost[32];
    std::snprintf(cost, sizeof cost, "%.1f", costSeconds);
    std::ostringstream line;
    line << "Hint: the adapter's latency timer is " << state.currentMs << " ms (" << state.attributePath
         << "); each reply may wait that long, up to " << cost
         << " s per run. As root: echo 1 > " << state.attributePath;
    return line.str();
}

}  // namespace norvane
