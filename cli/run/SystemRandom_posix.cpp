/*
 * Fills a buffer from the kernel's random source, through getrandom on Linux and through
 * /dev/urandom elsewhere or when the kernel lacks that call. Both loops advance by what each call
 * delivered, so short reads are continued until the whole count is there.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "cli/run/SystemRandom.h"

#ifdef __linux__
#include <sys/random.h>
#endif

namespace norvane {

namespace {

// The kernel's pool through the device file, where getrandom is missing.
bool ReadUrandom(uint8_t* out, size_t count, std::string& reason)
{
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::string("/dev/urandom: ") + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, out + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero bytes before the count is reached must fail, or the loop would never end. The
        // reason is built before close, which may change errno.
        if (got <= 0) {
            reason = std::string("/dev/urandom: ") + (got < 0 ? std::strerror(errno) : "end of file");
            close(fd);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    return true;
}

}  // namespace

bool SystemRandomBytes(uint8_t* out, size_t count, std::string& reason)
{
#ifdef __linux__
    size_t done = 0;
    while (done < count) {
        const ssize_t got = getrandom(out + done, count - done, 0);
        if (got < 0 && errno == EINTR) continue;
        // The device supplies only the remainder; bytes already delivered stay in place.
        if (got < 0 && errno == ENOSYS) return ReadUrandom(out + done, count - done, reason);
        if (got < 0) {
            reason = std::string("getrandom: ") + std::strerror(errno);
            return false;
        }
        done += static_cast<size_t>(got);
    }
    return true;
#else
    return ReadUrandom(out, count, reason);
#endif
}

}  // namespace norvane
