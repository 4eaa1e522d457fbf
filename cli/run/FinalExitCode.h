#pragma once

#include <vector>

#include "cli/run/DeviceResult.h"

namespace norvane {

// The exit code of one device's run as the program ends. A lost record
// outweighs everything, an interruption included: the log is the proof of
// what was done, and a script that sees 130 takes the record to be there.
int SingleExitCode(const DeviceResult& result);

// The exit code of several devices run at once: a lost record first, then a
// run the interruption ended (not a Ctrl-C that came after every run had
// ended by itself), then any device that did not succeed.
int BenchExitCode(const std::vector<DeviceResult>& results);

// Output that could not be written (a full disk behind > FILE, a pipe whose
// reader left) costs a success: its JSON or its lines are missing. After the
// terminal hung up, failing output is expected and changes nothing.
int WithOutputCheck(int exitCode, bool outputFailed, bool hungUp);

}  // namespace norvane
