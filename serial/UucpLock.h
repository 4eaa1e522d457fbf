#pragma once

#include <string>

namespace norvane {

// Where terminal programs that take no exclusive hold of a port (minicom,
// cu, picocom) leave their UUCP lock files: LCK..ttyUSB0 with the PID.
inline constexpr const char* kUucpLockDir = "/run/lock";

// A live process's lock file on a port.
struct UucpLockHolder {
    bool held = false;
    int pid = 0;
    std::string name;      // its command name (control characters blanked); empty when unknown
    std::string lockFile;  // the file that says so
};

// Looks in `lockDir` for LCK..NAME, NAME the last part of `devicePath` and of
// the device it links to. A lock whose PID is dead, unreadable, zero or
// `ownPid` is stale and ignored (no one holds the port by it); a live one is
// returned. Never throws; nothing is written or removed.
UucpLockHolder FindUucpLockHolder(const std::string& devicePath, const std::string& lockDir, int ownPid);

// "locked by PID 1234 (minicom) in /run/lock/LCK..ttyUSB0".
std::string DescribeUucpLock(const UucpLockHolder& holder);

}  // namespace norvane
