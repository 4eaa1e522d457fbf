/*
 * Looks up the group ID of the file at a path and turns it into a group name.
 */
#include "diagnostics/DeviceGroup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace norvane {

std::string DeviceOwningGroup(const std::string& path)
{
    struct stat info {};
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return {};
    }
    long bufferSize = sysconf(_SC_GETGR_R_SIZE_MAX);
    if (bufferSize <= 0) {
        // sysconf gives -1 when the system states no limit.
        bufferSize = 16384;
    }
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    group entry {};
    group* found = nullptr;
    // An unknown group ID returns 0 with a null result, hence both tests.
    if (getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return {};
    }
    // The name points into the local buffer; the returned string copies it.
    return found->gr_name;
}

}  // namespace norvane
