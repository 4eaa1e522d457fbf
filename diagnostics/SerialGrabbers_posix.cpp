/*
 * Looks for known services in two ways, by program file and by running process, and reports a
 * service when either finds it. Both searches set flags in one array that shares its indexes with
 * the table. The result is built from those flags at the end, so it keeps table order and names a
 * service once even when several signs match.
 */
#include "diagnostics/SerialGrabbers.h"

#include <sys/stat.h>

#include <array>

#include "diagnostics/ProcTree_posix.h"

namespace norvane {

namespace {

struct GrabberSigns {
    SerialGrabber grabber;
    const char* processName;               // as in /proc/<pid>/comm
    std::array<const char*, 2> programs;   // relative to the file-system root
};

constexpr GrabberSigns kGrabbers[] = {
    {SerialGrabber::Brltty, "brltty", {"usr/bin/brltty", "bin/brltty"}},
    {SerialGrabber::ModemManager, "ModemManager", {"usr/sbin/ModemManager", "sbin/ModemManager"}},
};

bool FileExists(const std::string& path)
{
    struct stat info {};
    // stat follows symlinks, so a link to a regular file counts, while a directory does not.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string JoinRoot(const std::string& root, const char* relative)
{
    // "/" and "/fixture" give "/usr/bin/brltty" and "/fixture/usr/bin/brltty"; an empty root
    // leaves the path relative.
    if (root.empty() || root.back() == '/') return root + relative;
    return root + "/" + relative;
}

}  // namespace

std::vector<SerialGrabber> FindSerialGrabbers(const std::string& procRoot, const std::string& fsRoot)
{
    std::array<bool, std::size(kGrabbers)> present{};
    for (size_t i = 0; i < std::size(kGrabbers); ++i) {
        for (const char* program : kGrabbers[i].programs) {
            if (FileExists(JoinRoot(fsRoot, program))) present[i] = true;
        }
    }
    for (const int pid : ListProcessIds(procRoot)) {
        const std::string name = ProcessName(procRoot, pid);
        for (size_t i = 0; i < std::size(kGrabbers); ++i) {
            // The whole name must match. Linux cuts command names to 15 characters, so a longer
            // table name could not match there.
            if (name == kGrabbers[i].processName) present[i] = true;
        }
    }
    std::vector<SerialGrabber> found;
    for (size_t i = 0; i < std::size(kGrabbers); ++i) {
        if (present[i]) found.push_back(kGrabbers[i].grabber);
    }
    return found;
}

}  // namespace norvane
