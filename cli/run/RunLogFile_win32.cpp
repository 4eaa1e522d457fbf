#include <windows.h>

#include "cli/run/RunLogFile.h"

namespace norvane {

namespace {

// The lock is one byte far beyond any real end of file: Windows locks are
// mandatory for the range they cover, so the records themselves stay free
// to read while a writer holds it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

std::string LastErrorText()
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        GetLastError(), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error" : message;
}

OVERLAPPED At(uint64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

// A name in the device namespace (\\.\COM3, \\.\pipe\x) or a DOS device
// (COM3, NUL, CON): opening it would open the device.
bool NamesADevice(const std::string& path)
{
    if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
    char target[512];
    return path.find_first_of("\\/:") == std::string::npos && QueryDosDeviceA(path.c_str(), target, sizeof target) != 0;
}

class AppendLock {
public:
    explicit AppendLock(HANDLE file) : file_(file) {}
    ~AppendLock()
    {
        if (held_) {
            OVERLAPPED at = LockRange();
            UnlockFileEx(file_, 0, 1, 0, &at);
        }
    }
    AppendLock(const AppendLock&) = delete;
    AppendLock& operator=(const AppendLock&) = delete;

    bool Take(std::string& error)
    {
        const ULONGLONG deadline = GetTickCount64() + RunLogFile::kLockWaitMs;
        DWORD pause = 1;
        for (;;) {
            OVERLAPPED at = LockRange();
            if (LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
                held_ = true;
                return true;
            }
            if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) return true;
            if (GetTickCount64() >= deadline) {
                error = "another program held the log's lock for " +
                        std::to_string(RunLogFile::kLockWaitMs / 1000) + " s";
                return false;
            }
            Sleep(pause);
            pause = pause < 50 ? pause * 2 : 50;
        }
    }

private:
    static OVERLAPPED LockRange()
    {
        OVERLAPPED at{};
        at.Offset = kLockOffsetLow;
        at.OffsetHigh = kLockOffsetHigh;
        return at;
    }

    HANDLE file_;
    bool held_ = false;
};

// Cuts the file back to `size` when only our `written` bytes came after it.
std::string TakeBack(HANDLE file, uint64_t size, DWORD written)
{
    if (written == 0) return {};
    LARGE_INTEGER now{};
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (GetFileSizeEx(file, &now) && static_cast<uint64_t>(now.QuadPart) == size + written &&
        SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
        FlushFileBuffers(file);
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
    if (NamesADevice(path)) {
        error = "it is a device, and the run log must be a regular file";
        return RunLogOpen::NotAFile;
    }
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return RunLogOpen::Failed;
    }
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        error = "it is a device or pipe, and the run log must be a regular file";
        return RunLogOpen::NotAFile;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    readable_ = true;
    return RunLogOpen::Opened;
}

bool RunLogFile::IsOpen() const
{
    return handle_ != -1;
}

bool RunLogFile::Append(const std::string& text, std::string& error)
{
    if (handle_ == -1) {
        error = "the log is not open";
        return false;
    }
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    AppendLock lock(file);
    if (!lock.Take(error)) return false;

    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) {
        error = LastErrorText();
        return false;
    }
    const uint64_t end = static_cast<uint64_t>(size.QuadPart);
    char last = '\n';
    DWORD got = 0;
    OVERLAPPED lastByte = At(end - 1);
    const bool tornTail = end > 0 && ReadFile(file, &last, 1, &got, &lastByte) && got == 1 && last != '\n';
    const std::string record = tornTail ? "\n" + text : text;

    // Both offsets all ones: written at the end of the file, as an
    // append-only handle would.
    DWORD written = 0;
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    if (!WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, &at) ||
        written != record.size()) {
        error = (written != 0 ? std::string("the disk took only part of the record") : LastErrorText()) +
                TakeBack(file, end, written);
        return false;
    }
    if (!FlushFileBuffers(file)) {
        error = LastErrorText() + TakeBack(file, end, written);
        return false;
    }
    return true;
}

void RunLogFile::Close()
{
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

}  // namespace norvane
