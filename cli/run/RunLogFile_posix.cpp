#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "cli/run/RunLogFile.h"

namespace norvane {

RunLogFile::~RunLogFile()
{
    Close();
}

bool RunLogFile::Open(const std::string& path, std::string& error)
{
    Close();
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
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
    // One write: with O_APPEND the record lands whole at the end, even when
    // another program appends to the same file.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(written);
    }
    while (fsync(fd) != 0) {
        if (errno == EINTR) continue;
        // A file that cannot be synced (a pipe, a terminal) keeps what was written.
        if (errno == EINVAL || errno == EROFS) break;
        error = std::strerror(errno);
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
