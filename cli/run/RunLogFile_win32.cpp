/*
 * Implements the run log's file calls with Win32 handles, so the shared append policy can lock,
 * measure, write, sync and roll back a record. Open refuses devices first by name and then by the
 * type of the opened handle, and only a disk file ends up in handle_. The functions in logfile
 * work on that handle and pass positions in OVERLAPPED structures instead of moving a file
 * pointer. Size is taken before WriteAtEnd, because CutBack needs that size and the written count
 * to undo a failed record.
 */
#include <windows.h>

#include "cli/run/RunLogFile.h"
#include "cli/run/RunLogFileSystem.h"

namespace norvane {

namespace {

// The lock is one byte far beyond any real end of file: Windows locks are
// mandatory for the range they cover, so the records themselves stay free
// to read while a writer holds it.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// Together the halves give 0x7FFFFFFFFFFFFFF0, just under the largest signed 64-bit offset.
// Programs sharing a log exclude each other only while they lock this same byte, so a changed
// value would stop working against a running older build.
constexpr DWORD kLockOffsetLow = 0xFFFFFFF0;

std::string LastErrorText()
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        GetLastError(), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages end in a period and a line break; both go, so more text can follow on the
    // same line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error" : message;
}

// Splits a 64-bit offset into the two halves Windows takes: 0x100000005 becomes Offset 5 and
// OffsetHigh 1.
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
    // Only a bare name is looked up: COM3 is found as a device, while logs\COM3.txt has a
    // separator and skips the lookup.
    return path.find_first_of("\\/:") == std::string::npos && QueryDosDeviceA(path.c_str(), target, sizeof target) != 0;
}

OVERLAPPED LockRange()
{
    OVERLAPPED at{};
    at.Offset = kLockOffsetLow;
    at.OffsetHigh = kLockOffsetHigh;
    return at;
}

HANDLE FileOf(intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

namespace logfile {

LockTry TryLock(intptr_t handle)
{
    OVERLAPPED at = LockRange();
    if (LockFileEx(FileOf(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        return LockTry::Held;
    }
    const DWORD error = GetLastError();
    // A lock held elsewhere is worth another try; other errors mean that waiting will not help.
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockTry::Busy : LockTry::Unsupported;
}

void Unlock(intptr_t handle)
{
    // Windows releases a range only when it matches the locked one exactly, hence the shared
    // LockRange.
    OVERLAPPED at = LockRange();
    UnlockFileEx(FileOf(handle), 0, 1, 0, &at);
}

bool Size(intptr_t handle, uint64_t& size, std::string& error)
{
    LARGE_INTEGER now{};
    if (!GetFileSizeEx(FileOf(handle), &now)) {
        error = LastErrorText();
        return false;
    }
    size = static_cast<uint64_t>(now.QuadPart);
    return true;
}

bool ReadByteAt(intptr_t handle, uint64_t offset, char& byte)
{
    DWORD got = 0;
    OVERLAPPED at = At(offset);
    return ReadFile(FileOf(handle), &byte, 1, &got, &at) && got == 1;
}

bool WriteAtEnd(intptr_t handle, const std::string& text, size_t& written, std::string& error)
{
    // Both offsets all ones: written at the end of the file, as an
    // append-only handle would.
    DWORD took = 0;
    OVERLAPPED at{};
    at.Offset = 0xFFFFFFFF;
    at.OffsetHigh = 0xFFFFFFFF;
    const bool ok = WriteFile(FileOf(handle), text.data(), static_cast<DWORD>(text.size()), &took, &at) != 0;
    // Set on failure too: if 40 of 100 bytes went in, CutBack must look for a file 40 bytes longer
    // than before.
    written = took;
    if (ok && took == text.size()) return true;
    error = took != 0 ? std::string("the disk took only part of the record") : LastErrorText();
    return false;
}

bool Sync(intptr_t handle, std::string& error)
{
    if (FlushFileBuffers(FileOf(handle))) return true;
    error = LastErrorText();
    return false;
}

bool CutBack(intptr_t handle, uint64_t size, size_t written)
{
    LARGE_INTEGER now{};
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    // With size 1000 and written 40, the file is cut only at exactly 1040 bytes. Another length
    // means someone else wrote as well, and cutting would destroy their record.
    if (GetFileSizeEx(FileOf(handle), &now) && static_cast<uint64_t>(now.QuadPart) == size + written &&
        SetFileInformationByHandle(FileOf(handle), FileEndOfFileInfo, &end, sizeof end)) {
        FlushFileBuffers(FileOf(handle));
        return true;
    }
    return false;
}

}  // namespace logfile

RunLogOpen RunLogFile::Open(const std::string& path, std::string& error)
{
    Close();
    if (NamesADevice(path)) {
        error = "it is a device, and the run log must be a regular file";
        return RunLogOpen::NotAFile;
    }
    // Other programs may read and append meanwhile, but without FILE_SHARE_DELETE they cannot
    // delete or rename the log while it is open. A directory fails here and is reported as Failed.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return RunLogOpen::Failed;
    }
    // Catches devices and pipes whose path got past the name check; handle_ is still -1 from
    // Close.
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

void RunLogFile::Close()
{
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

}  // namespace norvane
