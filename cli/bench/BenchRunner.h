#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/bench/BenchPlan.h"
#include "cli/output/OutputMode.h"
#include "cli/run/DeviceRun.h"
#include "cli/run/FrontEnd.h"
#include "cli/run/RunLog.h"
#include "serial/Clock.h"

namespace norvane {

struct BenchSettings {
    int deviceIndex = 0;
    OutputMode mode = OutputMode::Plain;
    bool trace = false;                  // frames on `err`, each line with the slot and port
    bool quiet = false;                  // off a terminal: results and the summary only
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C: ends every run
    RunLog* log = nullptr;               // open, or null for no log
    std::string programName = "norvane-flash";
    std::string host;
    FirmwareFacts firmware;
    Clock* clock = nullptr;              // null: the system clock
    uint32_t traceEpochMs = 0;           // trace lines count the clock's milliseconds from here
    // Tests may build each device's engine themselves.
    EngineFactory makeEngine;
};

// Programs every device at once, one thread, engine and serial line per
// device, each the same device run as a single one (RunDevice). A device
// that fails or hangs never stops the others. Each device's record is on
// disk before its result is shown. Returns the exit code: 0 when every
// device succeeded, 130 after Ctrl-C, 1 when a record could not be written,
// else 7.
int RunBench(const BenchSettings& settings, const std::vector<BenchDevice>& devices);

// norvane-flash with several --port or --all: picks and checks the ports,
// opens the log, then calls the front end's beforeRun and RunBench.
int ProgramBench(const CliOptions& options, const FrontEnd& frontEnd);

}  // namespace norvane
