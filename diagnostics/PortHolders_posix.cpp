#include "diagnostics/PortHolders.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "diagnostics/ProcTree_posix.h"

namespace norvane {

namespace {

struct DeviceIdentity {
    std::string resolvedPath;  // symlinks resolved where possible
    bool isCharDevice = false;
    dev_t rdev = 0;
};

DeviceIdentity IdentifyDevice(const std::string& devicePath)
{
    DeviceIdentity identity;
    identity.resolvedPath = devicePath;
    if (char* resolved = realpath(devicePath.c_str(), nullptr)) {
        identity.resolvedPath = resolved;
        std::free(resolved);
    }
    struct stat info {};
    if (stat(devicePath.c_str(), &info) == 0 && S_ISCHR(info.st_mode)) {
        identity.isCharDevice = true;
        identity.rdev = info.st_rdev;
    }
    return identity;
}

std::string LinkText(const std::string& linkPath)
{
    char buffer[PATH_MAX];
    const ssize_t length = readlink(linkPath.c_str(), buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

// Device nodes live under /dev. Only there is a link followed (stat) to
// compare device numbers: following it elsewhere touches the file system the
// file lies on, and one on a stalled network or FUSE mount would hold this
// process, uninterruptibly, with the run's result unreported.
bool UnderDev(const std::string& path)
{
    return path.rfind("/dev/", 0) == 0;
}

bool NamesDevice(const std::string& fdLink, const DeviceIdentity& device)
{
    const std::string target = LinkText(fdLink);
    if (target.empty()) return false;
    if (target == device.resolvedPath) return true;
    if (!device.isCharDevice || !UnderDev(target)) return false;
    struct stat info {};
    return stat(fdLink.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && info.st_rdev == device.rdev;
}

// The multiplexer of pseudo-terminals: every terminal program holds it, and
// opening it makes a new terminal, so "who holds it" means nothing.
bool IsPtyMultiplexer(const std::string& resolvedPath)
{
    return resolvedPath == "/dev/ptmx" || resolvedPath == "/dev/pts/ptmx";
}

enum class FdListing { Holds, DoesNotHold, Hidden, Gone };

FdListing ScanProcess(const std::string& processDir, const DeviceIdentity& device)
{
    const std::string fdDir = processDir + "/fd";
    DIR* dir = opendir(fdDir.c_str());
    if (dir == nullptr) {
        // A process that ended between the listing and now is no holder;
        // anything else (EACCES for another user's process) hides its files.
        return errno == ENOENT ? FdListing::Gone : FdListing::Hidden;
    }
    FdListing result = FdListing::DoesNotHold;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        if (NamesDevice(fdDir + "/" + entry->d_name, device)) {
            result = FdListing::Holds;
            break;
        }
    }
    closedir(dir);
    return result;
}

}  // namespace

PortHolderScan FindPortHolders(const std::string& devicePath, const std::string& procRoot, int ignorePid)
{
    PortHolderScan scan;
    if (devicePath.empty()) return scan;
    const DeviceIdentity device = IdentifyDevice(devicePath);
    if (IsPtyMultiplexer(device.resolvedPath)) return scan;
    for (const int pid : ListProcessIds(procRoot)) {
        if (pid == ignorePid) continue;
        switch (ScanProcess(procRoot + "/" + std::to_string(pid), device)) {
        case FdListing::Holds:
            scan.holders.push_back({pid, ProcessName(procRoot, pid)});
            break;
        case FdListing::Hidden:
            ++scan.hiddenProcesses;
            break;
        case FdListing::DoesNotHold:
        case FdListing::Gone:
            break;
        }
    }
    return scan;
}

int CurrentProcessId()
{
    return static_cast<int>(getpid());
}

}  // namespace norvane
