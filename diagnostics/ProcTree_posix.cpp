/*
 * Reads process IDs and command names from a proc tree whose root the caller passes in. A process
 * may end between the listing and the reading of its name, so an unreadable name comes back as
 * empty text instead of an error.
 */
#include "diagnostics/ProcTree_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace norvane {

namespace {

// The kernel keeps 16 bytes of a command name; the margin allows for fixtures
// and other kernels without letting a broken file flood the terminal.
constexpr size_t kMaxProcessNameBytes = 64;

// Accepts digits only, so "self" and "12a" are refused, as are "0" and values beyond a 32-bit int.
// "42" gives 42.
bool ParsePid(const char* text, int& pid)
{
    if (*text == '\0') return false;
    long value = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > 0x7FFFFFFFL) return false;
    }
    pid = static_cast<int>(value);
    return pid > 0;
}

}  // namespace

std::vector<int> ListProcessIds(const std::string& procRoot)
{
    std::vector<int> pids;
    DIR* dir = opendir(procRoot.c_str());
    if (dir == nullptr) return pids;
    while (const dirent* entry = readdir(dir)) {
        int pid = 0;
        if (ParsePid(entry->d_name, pid)) pids.push_back(pid);
    }
    closedir(dir);
    // readdir promises no order, so the ascending order comes from this sort.
    std::sort(pids.begin(), pids.end());
    return pids;
}

std::string ProcessName(const std::string& procRoot, int pid)
{
    const std::string path = procRoot + "/" + std::to_string(pid) + "/comm";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return {};
    char buffer[kMaxProcessNameBytes];
    ssize_t got;
    do {
        // A single read fills at most the buffer, which cuts longer names; only an interrupted
        // read is repeated.
        got = ::read(fd, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return {};
    std::string name(buffer, static_cast<size_t>(got));
    const size_t lineEnd = name.find('\n');
    // "bash\n" becomes "bash"; text without a line break is kept whole.
    if (lineEnd != std::string::npos) name.resize(lineEnd);
    for (char& c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) c = ' ';
    }
    return name;
}

}  // namespace norvane
