#pragma once

#include <cstdint>
#include <string>

#include "serial/SysfsRoot.h"

namespace norvane {

// The receive latency timer of a USB serial adapter (FTDI and alike): the
// adapter holds received bytes until it has a full packet or the timer runs
// out, so every short reply of a stop-and-wait protocol waits that long.
struct LatencyTimerState {
    bool present = false;        // the adapter exposes the setting
    std::string attributePath;   // <root>/class/tty/<name>/device/latency_timer
    uint32_t foundMs = 0;        // the value before any change
    uint32_t currentMs = 0;      // the value now
    bool lowered = false;        // this call lowered it
    bool writable = false;       // this process may change it
};

inline constexpr uint32_t kWantedLatencyTimerMs = 1;

// Looks up the latency timer of the adapter behind `devicePath` ("/dev/ttyUSB0"
// or a link to it) under `sysfsRoot` without changing it. Never throws; a
// port without the setting gives `present` false. A front end asks this
// before a run to learn whether the line will be able to lower it.
LatencyTimerState ReadLatencyTimer(const std::string& devicePath,
                                   const std::string& sysfsRoot = kSystemSysfsRoot);

// As ReadLatencyTimer, then lowers the timer to 1 ms when it is higher and
// the attribute is writable for this process. The line calls it once the
// port is open, never before: a port that did not open is left as it was.
LatencyTimerState LowerLatencyTimer(const std::string& devicePath,
                                    const std::string& sysfsRoot = kSystemSysfsRoot);

// Puts back what LowerLatencyTimer changed (`state.lowered`), unless
// something else changed the timer since. True when it wrote the old value.
bool RestoreLatencyTimer(const LatencyTimerState& state);

}  // namespace norvane
