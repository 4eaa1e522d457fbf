/*
 * Implements the append-only log file on Win32 handles. The handle is kept as an integer, with -1
 * for closed, which is also the value of INVALID_HANDLE_VALUE. Append needs an earlier successful
 * Open and returns true only once the data is written and flushed.
 */
#include <windows.h>

#include "cli/run/RunLogFile.h"

namespace norvane {

namespace {

// Has to run straight after the failed call, as another system call may replace the last error.
std::string LastErrorText()
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        GetLastError(), 0, text, sizeof text, nullptr);
    std::string message(text, length);
    // System messages end in a full stop and a line break; "Access is denied.\r\n" becomes "Access
    // is denied", ready to stand inside a longer message.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
        message.pop_back();
    }
    return message.empty() ? "system error" : message;
}

}  // namespace

RunLogFile::~RunLogFile()
{
    Close();
}

bool RunLogFile::Open(const std::string& path, std::string& error)
{
    // Opening again first releases the earlier handle, which would otherwise leak.
    Close();
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the end.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return true;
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
    DWORD written = 0;
    if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written != text.size()) {
        error = LastErrorText();
        return false;
    }
    if (!FlushFileBuffers(file)) {
        error = LastErrorText();
        return false;
    }
    return true;
}

void RunLogFile::Close()
{
    if (handle_ != -1) {
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
        // Marks the file closed, so the destructor does not close the same handle twice.
        handle_ = -1;
    }
}

}  // namespace norvane
