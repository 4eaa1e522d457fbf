#include "serial/UucpLock.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace norvane {

namespace {

// Lock files are tiny; more than this is not one.
constexpr std::streamsize kMaxLockFileBytes = 128;

std::string ReadSmallFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::string text(static_cast<size_t>(kMaxLockFileBytes), '\0');
    file.read(text.data(), kMaxLockFileBytes);
    text.resize(static_cast<size_t>(file.gcount()));
    return text;
}

// The PID in a lock file: ten ASCII digits with blanks around (the HDB form
// every current program writes), or a 4-byte binary int (the old form).
// 0 when it holds neither.
int LockFilePid(const std::string& content)
{
    long pid = 0;
    bool digits = false;
    size_t i = 0;
    while (i < content.size() && (content[i] == ' ' || content[i] == '\t')) ++i;
    for (; i < content.size() && content[i] >= '0' && content[i] <= '9'; ++i) {
        digits = true;
        pid = pid * 10 + (content[i] - '0');
        if (pid > 0x7FFFFFFF) return 0;
    }
    bool onlyBlanksAfter = true;
    for (; i < content.size(); ++i) {
        const char c = content[i];
        onlyBlanksAfter = onlyBlanksAfter && (c == ' ' || c == '\t' || c == '\n' || c == '\r');
    }
    // A binary PID's low byte may be a digit's code ('2' is 0x32): text only
    // when nothing but blanks follows the digits.
    if (digits && onlyBlanksAfter) return static_cast<int>(pid);
    if (content.size() == sizeof(int)) {
        int binary = 0;
        std::memcpy(&binary, content.data(), sizeof binary);
        return binary;
    }
    return 0;
}

bool ProcessAlive(int pid)
{
    // EPERM: it exists, only another user's.
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string CommandName(int pid)
{
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    for (char& c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    }
    return name;
}

std::vector<std::string> LockNames(const std::string& devicePath)
{
    std::vector<std::string> names;
    const std::string given = std::filesystem::path(devicePath).filename().string();
    if (!given.empty()) names.push_back(given);
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(devicePath, error);
    if (!error) {
        const std::string device = resolved.filename().string();
        if (!device.empty() && device != given) names.push_back(device);
    }
    return names;
}

}  // namespace

UucpLockHolder FindUucpLockHolder(const std::string& devicePath, const std::string& lockDir, int ownPid)
{
    UucpLockHolder holder;
    try {
        for (const std::string& name : LockNames(devicePath)) {
            const std::string file = lockDir + "/LCK.." + name;
            const int pid = LockFilePid(ReadSmallFile(file));
            if (pid <= 0 || pid == ownPid || !ProcessAlive(pid)) continue;
            holder.held = true;
            holder.pid = pid;
            holder.name = CommandName(pid);
            holder.lockFile = file;
            return holder;
        }
    } catch (...) {
        // No memory to look: no lock seen.
    }
    return {};
}

std::string DescribeUucpLock(const UucpLockHolder& holder)
{
    std::string text = "locked by PID " + std::to_string(holder.pid);
    if (!holder.name.empty()) text += " (" + holder.name + ")";
    return text + " in " + holder.lockFile;
}

}  // namespace norvane
