#pragma once

#include <string>
#include <vector>

namespace norvane {

// Reading a Linux-style proc tree (normally "/proc", a fixture in tests).

// The numeric entries of `procRoot`, ascending; empty when it cannot be read.
std::vector<int> ListProcessIds(const std::string& procRoot);

// <procRoot>/<pid>/comm without its line break, at most 64 bytes, control
// characters blanked (a process names itself, and the name goes to a
// terminal); empty when unreadable.
std::string ProcessName(const std::string& procRoot, int pid);

}  // namespace norvane
