// The run log's append policy, the same on every OS: the lock (with its
// wait), the torn last line, the write, the sync, and the take-back of a
// record that did not go in whole. The system calls are in
// RunLogFile_<os>.cpp.
#include "cli/run/RunLogFile.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "cli/run/RunLogFileSystem.h"

namespace norvane {

namespace {

// The file's lock, held while one record goes in; every norvane-flash
// appending to the file takes it.
class AppendLock {
public:
    explicit AppendLock(intptr_t handle) : handle_(handle) {}
    ~AppendLock()
    {
        if (held_) logfile::Unlock(handle_);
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
            switch (logfile::TryLock(handle_)) {
            case logfile::LockTry::Held: held_ = true; return true;
            case logfile::LockTry::Unsupported: return true;
            case logfile::LockTry::Busy: break;
            }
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
    intptr_t handle_;
    bool held_ = false;
};

// After `written` bytes of ours failed to become a whole record: cut back,
// unless someone else appended meanwhile (then the next record starts on a
// line of its own instead). Says what became of it.
std::string TakeBack(intptr_t handle, uint64_t size, size_t written)
{
    if (written == 0) return {};
    return logfile::CutBack(handle, size, written) ? kPartialRecordRemoved : kPartialRecordLeft;
}

}  // namespace

RunLogFile::~RunLogFile()
{
    Close();
}

bool RunLogFile::Append(const std::string& text, std::string& error)
{
    if (!IsOpen()) {
        error = "the log is not open";
        return false;
    }
    AppendLock lock(handle_);
    if (!lock.Take(error)) return false;

    uint64_t size = 0;
    if (!logfile::Size(handle_, size, error)) return false;
    // A last line without its line break (a writer killed mid-record, a
    // take-back that failed): this record starts a line of its own.
    char last = '\n';
    const bool tornTail = readable_ && size > 0 && logfile::ReadByteAt(handle_, size - 1, last) && last != '\n';
    const std::string record = tornTail ? "\n" + text : text;

    // With the lock held, one write or several land together at the end.
    size_t written = 0;
    if (!logfile::WriteAtEnd(handle_, record, written, error) || !logfile::Sync(handle_, error)) {
        error += TakeBack(handle_, size, written);
        return false;
    }
    return true;
}

}  // namespace norvane
