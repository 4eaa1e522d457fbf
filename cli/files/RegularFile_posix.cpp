#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cli/files/RegularFile.h"

namespace norvane {

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0) close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return fd_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

std::string KindOf(mode_t mode)
{
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISFIFO(mode)) return "it is a FIFO (named pipe)";
    if (S_ISCHR(mode)) return "it is a character device";
    if (S_ISBLK(mode)) return "it is a block device";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

// The open descriptor names a regular file, and blocks from here on like any
// other file; false (with the reason) otherwise.
bool IsRegular(int fd, std::string& reason)
{
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = KindOf(info.st_mode);
        return false;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

// A FIFO opened for writing without a reader fails with ENXIO.
std::string OpenError(int error)
{
    if (error == ENXIO) return "it is a FIFO (named pipe) or device with nothing on the other side";
    if (error == EISDIR) return "it is a directory";
    return std::strerror(error);
}

}  // namespace

FileResult ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text, std::string& reason)
{
    Descriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0) {
        const int error = errno;
        reason = OpenError(error);
        return error == ENXIO || error == EISDIR ? FileResult::NotARegularFile : FileResult::Failed;
    }
    if (!IsRegular(fd.Get(), reason)) return FileResult::NotARegularFile;
    text.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            reason = std::strerror(errno);
            return FileResult::Failed;
        }
        if (got == 0) return FileResult::Done;
        if (text.size() + static_cast<size_t>(got) > maxBytes) {
            reason = "it is larger than " + std::to_string(maxBytes) + " bytes";
            return FileResult::Failed;
        }
        text.append(chunk, static_cast<size_t>(got));
    }
}

FileResult WriteRegularFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& reason)
{
    // Not truncated on opening: only once it is known to be a regular file.
    Descriptor fd(open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        const int error = errno;
        reason = OpenError(error);
        return error == ENXIO || error == EISDIR ? FileResult::NotARegularFile : FileResult::Failed;
    }
    if (!IsRegular(fd.Get(), reason)) return FileResult::NotARegularFile;
    if (ftruncate(fd.Get(), 0) != 0) {
        reason = std::strerror(errno);
        return FileResult::Failed;
    }
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = write(fd.Get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            reason = put < 0 ? std::strerror(errno) : "nothing could be written";
            return FileResult::Failed;
        }
        done += static_cast<size_t>(put);
    }
    if (!fd.Close()) {
        reason = std::strerror(errno);
        return FileResult::Failed;
    }
    return FileResult::Done;
}

}  // namespace norvane
