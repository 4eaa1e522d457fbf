#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/BenchPlan.h"
#include "cli/CliOptions.h"
#include "cli/RunLog.h"
#include "cli/TerminalSink.h"
#include "serial/Clock.h"

namespace norvane {

class KT_Comm;

struct BenchSettings {
    int deviceIndex = 0;
    OutputMode mode = OutputMode::Plain;
    bool trace = false;                  // frames on `err`, each line with the slot and port
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C: ends every run
    RunLog* log = nullptr;               // open, or null for no log
    std::string programName = "norvane-flash";
    std::string host;
    FirmwareFacts firmware;
    std::function<uint64_t()> nowMs;     // a steady millisecond count
    // Tests may build each device's engine themselves.
    std::function<std::unique_ptr<KT_Comm>(const std::string& portPath, Clock& clock)> makeEngine;
};

// Programs every device at once, one thread, engine and serial line per
// device, each running the same update job as a single run. A device that
// fails or hangs never stops the others. Each device's record is on disk
// before its result is shown. Returns the exit code: 0 when every device
// succeeded, 130 after Ctrl-C, 1 when a record could not be written, else 7.
int RunBench(const BenchSettings& settings, const std::vector<BenchDevice>& devices);

// norvane-flash with several --port or --all: picks and checks the ports,
// opens the log, then calls `beforeRun` (signal handlers) and RunBench.
int ProgramBench(const CliOptions& options, OutputMode mode, const std::atomic<bool>* cancel,
                 const std::function<void()>& beforeRun, const std::string& programName);

// Opens `path` as the run log, or says why not (stderr, and a result object
// on stdout with --json). False: nothing may be run.
bool OpenRunLogOrReport(RunLog& log, const std::string& path, bool json, const std::string& programName);

}  // namespace norvane
