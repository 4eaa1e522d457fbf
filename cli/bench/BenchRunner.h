#pragma once

#include <cstdio>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/bench/BenchPlan.h"
#include "cli/run/RunContext.h"

namespace norvane {

struct BenchSettings {
    const RunContext* context = nullptr;  // the model, mode, clock, Ctrl-C, records, trace
    std::FILE* out = stdout;
    std::FILE* err = stderr;              // trace lines (each with the slot and port), notes
};

// Programs every device at once, one thread, engine and serial line per
// device, each the same device run as a single one (RunDevice). A device
// that fails or hangs never stops the others. Each device's record is on
// disk before its result is shown. Returns the exit code: 0 when every
// device succeeded, 130 after Ctrl-C, 1 when a record could not be written,
// else 7.
int RunBench(const BenchSettings& settings, const std::vector<BenchDevice>& devices);

// norvane-flash with several --port or --all: picks and checks the ports,
// opens the log, then calls the context's beforeRun and RunBench.
int ProgramBench(const CliOptions& options, RunContext& context);

}  // namespace norvane
