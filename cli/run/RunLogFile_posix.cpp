#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli/run/RunLogFile.h"
#include "cli/run/RunLogFileSystem.h"

namespace norvane {

namespace {

// What a path that is not a regular file names, for the user.
const char* KindOf(mode_t mode)
{
    if (S_ISCHR(mode)) return "a character device (a terminal, serial port or the like)";
    if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

bool IsOtherThanFileOrFolder(mode_t mode)
{
    return !S_ISREG(mode) && !S_ISDIR(mode);
}

std::string NotAFileText(mode_t mode)
{
    return std::string("it is ") + KindOf(mode) + ", and the run log must be a regular file";
}

}  // namespace

namespace logfile {

LockTry TryLock(intptr_t handle)
{
    // flock is advisory, and root is held by it like anyone else.
    for (;;) {
        if (flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) return LockTry::Held;
        if (errno == EINTR) continue;
        return errno == EWOULDBLOCK ? LockTry::Busy : LockTry::Unsupported;
    }
}

void Unlock(intptr_t handle)
{
    flock(static_cast<int>(handle), LOCK_UN);
}

bool Size(intptr_t handle, uint64_t& size, std::string& error)
{
    struct stat info {};
    if (fstat(static_cast<int>(handle), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool ReadByteAt(intptr_t handle, uint64_t offset, char& byte)
{
    return pread(static_cast<int>(handle), &byte, 1, static_cast<off_t>(offset)) == 1;
}

bool WriteAtEnd(intptr_t handle, const std::string& text, size_t& written, std::string& error)
{
    // O_APPEND: every write lands at the end.
    while (written < text.size()) {
        const ssize_t took = write(static_cast<int>(handle), text.data() + written, text.size() - written);
        if (took < 0 && errno == EINTR) continue;
        if (took <= 0) {
            error = took < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        written += static_cast<size_t>(took);
    }
    return true;
}

bool Sync(intptr_t handle, std::string& error)
{
    while (fsync(static_cast<int>(handle)) != 0) {
        if (errno == EINTR) continue;
        // A file system that cannot sync keeps what was written.
        if (errno == EINVAL || errno == EROFS) return true;
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool CutBack(intptr_t handle, uint64_t size, size_t written)
{
    const int fd = static_cast<int>(handle);
    struct stat now {};
    if (fstat(fd, &now) == 0 && static_cast<uint64_t>(now.st_size) == size + written &&
        ftruncate(fd, static_cast<off_t>(size)) == 0) {
        fsync(fd);
        return true;
    }
    return false;
}

}  // namespace logfile

RunLogOpen RunLogFile::Open(const std::string& path, std::string& error)
{
    Close();
    // Look before opening: opening a serial port can already move its modem
    // lines, and a FIFO can block the open.
    struct stat info {};
    if (stat(path.c_str(), &info) == 0 && IsOtherThanFileOrFolder(info.st_mode)) {
        error = NotAFileText(info.st_mode);
        return RunLogOpen::NotAFile;
    }
    // Non-blocking and no controlling terminal, in case the path was swapped
    // for something else since: fstat below then refuses it.
    const int flags = O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path.c_str(), O_RDWR | flags, 0644);
    readable_ = fd >= 0;
    if (fd < 0 && errno == EACCES) fd = open(path.c_str(), O_WRONLY | flags, 0644);
    if (fd < 0) {
        const int openError = errno;
        if (stat(path.c_str(), &info) == 0 && IsOtherThanFileOrFolder(info.st_mode)) {
            error = NotAFileText(info.st_mode);
            return RunLogOpen::NotAFile;
        }
        error = std::strerror(openError);
        return RunLogOpen::Failed;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : NotAFileText(info.st_mode);
        close(fd);
        return S_ISDIR(info.st_mode) ? RunLogOpen::Failed : RunLogOpen::NotAFile;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file size limit (ulimit -f) reached by a record must end that write
    // short (EFBIG), which Append takes back, not kill the program in the
    // middle of every device's run.
    signal(SIGXFSZ, SIG_IGN);
    handle_ = fd;
    return RunLogOpen::Opened;
}

bool RunLogFile::IsOpen() const
{
    return handle_ >= 0;
}

void RunLogFile::Close()
{
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace norvane
