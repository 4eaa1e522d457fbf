#pragma once

#include <string>
#include <vector>

namespace norvane {

// A process that has a serial device open.
struct PortHolder {
    int pid = 0;
    std::string name;  // its command name (control characters blanked); empty when unreadable
};

struct PortHolderScan {
    std::vector<PortHolder> holders;  // in ascending PID order
    // Processes whose open files this user may not look at (other users'
    // processes, without root): one of them may hold the port unseen.
    int hiddenProcesses = 0;
};

// Finds the processes that have `devicePath` open by reading a proc tree
// (normally "/proc"; tests pass a fixture laid out like it: <pid>/comm and
// <pid>/fd/<n> links). A process counts when one of its fd links names the
// device: the link's text equals the device path with symlinks resolved (so
// /dev/zks310 finds the holders of /dev/ttyUSB0), or the link and the path
// are the same character device (links are followed for that only when they
// name something under /dev, so a file on a stalled mount cannot hold the
// scan). `ignorePid` (our own, say) is left out. /dev/ptmx has no holders
// worth naming (every terminal program has it open).
// Never throws; empty where the system has no such tree (Windows).
PortHolderScan FindPortHolders(const std::string& devicePath, const std::string& procRoot, int ignorePid);

// "PID 1234 (minicom), PID 1300 (screen)": the first few holders.
std::string DescribePortHolders(const std::vector<PortHolder>& holders);

// What to do about a busy port, from its holders: "Held by PID 1234
// (minicom); close that program and try again.", or, when only other users'
// processes could hold it, the line naming 'sudo fuser -v PATH' (`shownPath`:
// the port as the user reads it). Empty when nothing is seen.
std::string BusyPortAdvice(const std::string& devicePath, const std::string& shownPath, const std::string& procRoot,
                           int ownPid);

// This process's ID, for leaving ourselves out.
int CurrentProcessId();

}  // namespace norvane
