#pragma once

#include <atomic>
#include <cstdint>

namespace norvane {

// What the terminal program needs from the console, one file per OS
// (ConsoleControl_posix.cpp, ConsoleControl_win32.cpp).

inline constexpr char kInterruptNote[] =
    "\nInterrupt: ending the run (press Ctrl-C again to quit at once) ...\n";

// From now on the first Ctrl-C (or a request to terminate or quit) sets
// `cancelRequested` and prints kInterruptNote to stderr when stderr can take
// it at once; the run ends at the job's next check and its record is
// written. A second one ends the process at once with `immediateExitCode`;
// the OS closes the port with it. A hang-up (the terminal or the SSH session
// gone) ends the run like the first Ctrl-C, never at once, however often it
// comes: nobody is there to ask twice, and the records must still be
// written. Call once.
void InstallInterruptHandlers(std::atomic<bool>& cancelRequested, int immediateExitCode);

// How often a run looks for a Ctrl-C (or another cancel) while it waits on
// the line, in milliseconds: each look is a wake-up, and on some systems a
// wait on a port is a round trip to the system, so they look less often.
uint32_t CancelCheckIntervalMs();

// True once the terminal hung up (SIGHUP; a closed console window): from
// then on output to it fails, which is no error of the run.
bool TerminalHungUp();

// True when standard output is an interactive terminal or console window,
// where a redrawn progress line makes sense.
bool StdoutIsTerminal();

// The width in columns of the terminal or console window standard output
// shows in, read anew at each call so that a resize is seen; 0 when it is
// none or does not say.
int StdoutColumns();

}  // namespace norvane
