#pragma once

#include <atomic>

namespace norvane {

// What the terminal program needs from the console, one file per OS
// (ConsoleControl_posix.cpp, ConsoleControl_win32.cpp).

inline constexpr char kInterruptNote[] =
    "\nInterrupt: ending the run (press Ctrl-C again to quit at once) ...\n";

// From now on the first Ctrl-C (or a request to terminate) sets
// `cancelRequested` and prints kInterruptNote to stderr; the run ends at the
// job's next check. A second one ends the process at once with
// `immediateExitCode`; the OS closes the port with it. Call once.
void InstallInterruptHandlers(std::atomic<bool>& cancelRequested, int immediateExitCode);

// True when standard output is an interactive terminal or console window,
// where a redrawn progress line makes sense.
bool StdoutIsTerminal();

}  // namespace norvane
