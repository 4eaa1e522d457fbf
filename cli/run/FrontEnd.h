#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/output/OutputMode.h"
#include "serial/Clock.h"

namespace norvane {

// What every way of running devices (one device, a bench) gets from the
// program around it.
struct FrontEnd {
    std::string programName = "norvane-flash";
    OutputMode mode = OutputMode::Plain;
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C: ends every run
    // Called once, right before the first device is touched (the program
    // installs its interrupt handlers there).
    std::function<void()> beforeRun;
    Clock* clock = nullptr;  // null: the system clock
    // The terminal's width for the live line, asked at each redraw (empty: a fixed width).
    std::function<int()> columns;
    bool quiet = false;  // only errors and the result
    // The clock's reading when the program started: trace lines count from it.
    uint32_t startMs = 0;

    Clock& GetClock() const { return clock != nullptr ? *clock : SystemClock(); }
};

}  // namespace norvane
