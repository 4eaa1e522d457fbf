#pragma once

#include "cli/CliOptions.h"
#include "cli/run/RunContext.h"

namespace norvane {

// norvane-flash with one device: picks the port (the given one, or the first
// named after the model), opens the log if asked, runs the device with one
// progress line (or status lines, or JSON) and says afterwards what a
// technician needs on stderr: why the port did not open, who holds it, the
// engine's own failure message, what an interrupted device holds. Returns
// the exit code.
int ProgramSingle(const CliOptions& options, RunContext& context);

}  // namespace norvane
