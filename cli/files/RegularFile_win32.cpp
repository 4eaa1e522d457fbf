#include <windows.h>

#include "cli/files/RegularFile.h"
#include "common/WideText.h"

namespace norvane {

namespace {

std::string SystemError(DWORD code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                   sizeof text, nullptr);
    std::string out(text, n);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out.empty() ? "error " + std::to_string(code) : out;
}

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE Get() const { return h_; }
    HANDLE Release()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    bool Close()
    {
        const HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return CloseHandle(h) != 0;
    }

private:
    HANDLE h_;
};

// A pipe, a console or a device is no regular file.
bool IsRegular(HANDLE h, std::string& reason)
{
    const DWORD type = GetFileType(h);
    if (type == FILE_TYPE_DISK) return true;
    reason = type == FILE_TYPE_PIPE ? "it is a pipe" : type == FILE_TYPE_CHAR ? "it is a character device"
                                                                              : "it is not a regular file";
    return false;
}

HANDLE Open(const std::string& path, DWORD access, DWORD disposition)
{
    // FILE_FLAG_BACKUP_SEMANTICS lets a directory open, so it is named as one.
    return CreateFileW(WideFromUtf8(path).c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

bool IsDirectory(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(h, &info) != 0 && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Opens `path` and makes sure it names a regular file; otherwise
// INVALID_HANDLE_VALUE (closed again), with `result` and `reason` saying why.
HANDLE OpenRegular(const std::string& path, DWORD access, DWORD disposition, FileResult& result,
                   std::string& reason)
{
    Handle h(Open(path, access, disposition));
    if (h.Get() == INVALID_HANDLE_VALUE) {
        reason = SystemError(GetLastError());
        result = FileResult::Failed;
        return INVALID_HANDLE_VALUE;
    }
    if (IsDirectory(h.Get())) {
        reason = "it is a directory";
        result = FileResult::NotARegularFile;
        return INVALID_HANDLE_VALUE;
    }
    if (!IsRegular(h.Get(), reason)) {
        result = FileResult::NotARegularFile;
        return INVALID_HANDLE_VALUE;
    }
    result = FileResult::Done;
    return h.Release();
}

}  // namespace

FileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& reason)
{
    FileResult opened = FileResult::Done;
    Handle h(OpenRegular(path, GENERIC_READ, OPEN_EXISTING, opened, reason));
    if (opened != FileResult::Done) return opened;
    text.clear();
    char chunk[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(h.Get(), chunk, sizeof chunk, &got, nullptr)) {
            reason = SystemError(GetLastError());
            return FileResult::Failed;
        }
        if (got == 0) return FileResult::Done;
        if (text.size() + got > maxBytes) {
            reason = "it is larger than " + std::to_string(maxBytes) + " bytes";
            return FileResult::Failed;
        }
        text.append(chunk, got);
    }
}

FileResult WriteRegularFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    FileResult opened = FileResult::Done;
    Handle h(OpenRegular(path, GENERIC_WRITE, OPEN_ALWAYS, opened, reason));
    if (opened != FileResult::Done) return opened;
    if (!SetEndOfFile(h.Get())) {
        reason = SystemError(GetLastError());
        return FileResult::Failed;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        DWORD put = 0;
        const DWORD want = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(h.Get(), bytes.data() + done, want, &put, nullptr) || put == 0) {
            reason = SystemError(GetLastError());
            return FileResult::Failed;
        }
        done += put;
    }
    if (!h.Close()) {
        reason = SystemError(GetLastError());
        return FileResult::Failed;
    }
    return FileResult::Done;
}

}  // namespace norvane
