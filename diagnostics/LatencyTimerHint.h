#pragma once

#include <cstdint>
#include <string>

#include "serial/LatencyTimer.h"

namespace norvane {

// One line for the user when the timer stays above 1 ms: the setting, its
// value and what it costs on a run of about `repliesPerRun` replies; empty
// when there is nothing to say.
std::string LatencyTimerHint(const LatencyTimerState& state, uint32_t repliesPerRun);

}  // namespace norvane
