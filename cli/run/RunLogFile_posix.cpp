#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "cli/run/RunLogFile.h"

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

// The file's lock, held while one record goes in. flock is advisory, and
// every norvane-flash takes it; root is held by it like anyone else.
class AppendLock {
public:
    explicit AppendLock(int fd) : fd_(fd) {}
    ~AppendLock()
    {
        if (held_) flock(fd_, LOCK_UN);
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    // False only when another writer held it for the whole wait. A file
    // system without locks (some network mounts) gets the record unlocked:
    // one append-mode write, as before there were locks.
    bool Take(std::string& error)
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(RunLogFile::kLockWaitMs);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return true;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return true;
            if (Clock::now() >= deadline) {
                error = "another program held the log's lock for " +
                        std::to_string(RunLogFile::kLockWaitMs / 1000) + " s";
                return false;
            }
            // A writer holds it for one write and sync: a few milliseconds.
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

private:
    int fd_;
    bool held_ = false;
};

bool WriteAll(int fd, const std::string& text, size_t& done, std::string& error)
{
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            error = written < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

// 0, or the errno of a sync that failed.
int SyncError(int fd)
{
    while (fsync(fd) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

// Cuts the file back to `size` after `written` bytes of ours failed to
// become a whole record, unless someone else appended meanwhile (then the
// next record starts on a line of its own instead). Says what became of it.
std::string TakeBack(int fd, off_t size, size_t written)
{
    struct stat now {};
    if (written == 0) return {};
    if (fstat(fd, &now) == 0 && now.st_size == size + static_cast<off_t>(written) && ftruncate(fd, size) == 0) {
        fsync(fd);
        return kPartialRecordRemoved;
    }
    return kPartialRecordLeft;
}

}  // namespace

RunLogFile::~RunLogFile()
{
    Close();
}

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

bool RunLogFile::Append(const std::string& text, std::string& error)
{
    if (handle_ < 0) {
        error = "the log is not open";
        return false;
    }
    const int fd = static_cast<int>(handle_);
    AppendLock lock(fd);
    if (!lock.Take(error)) return false;

    struct stat info {};
    if (fstat(fd, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    // A last line without its line break (a writer killed mid-record, a
    // take-back that failed): this record starts a line of its own.
    char last = '\n';
    const bool tornTail = readable_ && info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n';
    const std::string record = tornTail ? "\n" + text : text;

    // With the lock held, one write or several land together at the end.
    size_t done = 0;
    if (!WriteAll(fd, record, done, error)) {
        error += TakeBack(fd, info.st_size, done);
        return false;
    }
    // A file system that cannot sync (EINVAL) keeps what was written.
    const int syncError = SyncError(fd);
    if (syncError != 0 && syncError != EINVAL && syncError != EROFS) {
        error = std::strerror(syncError) + TakeBack(fd, info.st_size, done);
        return false;
    }
    return true;
}

void RunLogFile::Close()
{
    if (handle_ >= 0) {
        close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace norvane
