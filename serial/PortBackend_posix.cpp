#include "serial/LatencyTimer.h"
#include "serial/PortBackend_posix.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/serial.h>
#endif

namespace norvane {

namespace {

struct BaudCode {
    int32_t rate;
    speed_t code;
};

constexpr BaudCode kBaudCodes[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},     {2400, B2400},
    {4800, B4800},   {9600, B9600},   {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400},
};

bool BaudRateCode(int32_t rate, speed_t& code)
{
    for (const BaudCode& entry : kBaudCodes) {
        if (entry.rate == rate) {
            code = entry.code;
            return true;
        }
    }
    return false;
}

}  // namespace

// USB serial adapters hold received bytes for up to 16 ms unless asked not
// to; a stop-and-wait protocol pays that on every block. Drivers (and
// pseudo-terminals) that do not know the request are fine as they are. The
// flags found are kept so that Close can put them back, and the request is
// read back because a driver may take the call and ignore the flag.
void PosixPortBackend::RequestLowLatency()
{
    lowLatency_ = false;
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct settings{};
    if (ioctl(fd_, TIOCGSERIAL, &settings) != 0) {
        return;
    }
    savedSerialFlags_ = settings.flags;
    serialFlagsSaved_ = true;
    if ((settings.flags & ASYNC_LOW_LATENCY) == 0) {
        settings.flags |= ASYNC_LOW_LATENCY;
        (void)ioctl(fd_, TIOCSSERIAL, &settings);
    }
    serial_struct applied{};
    lowLatency_ = ioctl(fd_, TIOCGSERIAL, &applied) == 0 && (applied.flags & ASYNC_LOW_LATENCY) != 0;
#endif
}

void PosixPortBackend::RestoreSerialFlags()
{
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    if (!serialFlagsSaved_) {
        return;
    }
    serial_struct settings{};
    if (ioctl(fd_, TIOCGSERIAL, &settings) == 0 && settings.flags != savedSerialFlags_) {
        settings.flags = savedSerialFlags_;
        (void)ioctl(fd_, TIOCSSERIAL, &settings);
    }
#endif
    serialFlagsSaved_ = false;
}

namespace {

// DTR and RTS off while the port is open. Pseudo-terminals have no modem
// lines and refuse the request, which is fine.
void ClearModemLines(int fd)
{
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
}

}  // namespace

PortOpenFailure PortOpenFailureFromErrno(int error, bool lockStep)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return PortOpenFailure::Missing;
    case EBUSY:
        return PortOpenFailure::Busy;
    case EACCES:
    case EPERM:
    case EROFS:
        return PortOpenFailure::Permission;
    case ENOTTY:
        return PortOpenFailure::NotASerialPort;
    default:
        break;
    }
    if (lockStep && (error == EWOULDBLOCK || error == EAGAIN)) {
        return PortOpenFailure::Busy;
    }
    return PortOpenFailure::Other;
}

PosixPortBackend::~PosixPortBackend()
{
    Close();
}

bool PosixPortBackend::Fail(PortOpenFailure failure)
{
    // An Other failure comes from a system call's errno: its text is kept.
    const int error = errno;
    Close();
    lastFailure_ = failure;
    lastFailureText_ = failure == PortOpenFailure::Other ? std::strerror(error) : "";
    return false;
}

bool PosixPortBackend::Open(const std::string& path, int32_t baudRate)
{
    Close();
    lastFailure_ = PortOpenFailure::None;
    lastFailureText_.clear();
    if (path.empty()) {
        return Fail(PortOpenFailure::EmptyPath);
    }
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        const int openError = errno;
        // A socket refuses open() with "no such device", but it is there.
        struct stat info {};
        if (openError == ENXIO && stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            return Fail(PortOpenFailure::NotASerialPort);
        }
        return Fail(PortOpenFailureFromErrno(openError, false));
    }
    if (!isatty(fd_)) {
        return Fail(PortOpenFailure::NotASerialPort);
    }
    // TIOCEXCL keeps other (non-root) openers out at the device; root passes
    // it, so an advisory lock that root does not bypass backs it up.
    if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        return Fail(PortOpenFailureFromErrno(errno, true));
    }
    if (ioctl(fd_, TIOCEXCL) != 0) {
        return Fail(PortOpenFailureFromErrno(errno, true));
    }
    holdsExclusive_ = true;
    // Put back on close: a terminal (a console, a modem) left raw at 115200
    // would be unusable for whoever uses it next.
    settingsSaved_ = tcgetattr(fd_, &savedSettings_) == 0;
    if (!Configure(baudRate)) {
        return Fail(PortOpenFailure::SettingsRefused);
    }
    ClearModemLines(fd_);
    RequestLowLatency();
    // The adapter's own hold-back timer; lowered only once the port is ours
    // (a failed open changes nothing) and put back on close. The terminal
    // front end names it when it stays high.
    latencyTimer_ = LowerLatencyTimer(path, sysfsRoot_);
    return true;
}

bool PosixPortBackend::Configure(int32_t baudRate)
{
    speed_t speed = 0;
    if (!BaudRateCode(baudRate, speed)) {
        return false;
    }
    byteTime_ = std::chrono::nanoseconds(10'000'000'000LL / baudRate);
    termios settings {};
    if (tcgetattr(fd_, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    // Raw 8N1: no parity, one stop bit, receiver on, modem status ignored.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
#ifdef CRTSCTS
    settings.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
    // No software flow control, and bytes with line errors or value zero are
    // handed over as they came: no parity check, no marking, no dropping.
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK |
                                                ISTRIP | IGNBRK | BRKINT | INLCR | IGNCR | ICRNL);
    // Reads return at once with what has arrived.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) {
        return false;
    }
    if (tcsetattr(fd_, TCSANOW, &settings) != 0) {
        return false;
    }
    // tcsetattr succeeds if any one change took; check the ones that matter did.
    termios applied {};
    if (tcgetattr(fd_, &applied) != 0) {
        return false;
    }
    const tcflag_t frameBits = CSIZE | PARENB | CSTOPB;
    return (applied.c_cflag & frameBits) == CS8 && cfgetospeed(&applied) == speed &&
           (applied.c_iflag & (IXON | IXOFF | INPCK | PARMRK)) == 0 && applied.c_cc[VMIN] == 0 &&
           applied.c_cc[VTIME] == 0;
}

void PosixPortBackend::Close()
{
    if (fd_ >= 0) {
        // The exclusive flag belongs to the terminal, not to this descriptor:
        // the holder that set it lifts it, or the next opener is refused while
        // anyone else still holds the terminal. A refused second opener never
        // set it and must not lift the first one's hold. The lock goes with
        // the descriptor.
        RestoreSerialFlags();
        (void)RestoreLatencyTimer(latencyTimer_);
        latencyTimer_ = {};
        if (settingsSaved_) {
            (void)tcsetattr(fd_, TCSANOW, &savedSettings_);
            settingsSaved_ = false;
        }
        if (holdsExclusive_) {
            (void)ioctl(fd_, TIOCNXCL);
        }
        ::close(fd_);
        fd_ = -1;
        holdsExclusive_ = false;
    }
}

int32_t PosixPortBackend::Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs)
{
    if (fd_ < 0 || bytes == nullptr || length <= 0) {
        return 0;
    }
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    int32_t taken = 0;
    while (taken < length) {
        const ssize_t result = ::write(fd_, bytes + taken, static_cast<size_t>(length - taken));
        if (result > 0) {
            taken += static_cast<int32_t>(result);
            continue;
        }
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;  // the port failed; report what it took before
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - SteadyClock::now());
        if (remaining.count() <= 0) {
            break;
        }
        pollfd waitFor {fd_, POLLOUT, 0};
        const int ready = ::poll(&waitFor, 1, static_cast<int>(remaining.count()));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0 && (waitFor.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
            (waitFor.revents & POLLOUT) == 0) {
            break;
        }
    }
    return taken;
}

int32_t PosixPortBackend::ReadByte(uint8_t& byte)
{
    if (fd_ < 0) {
        return -1;
    }
    for (;;) {
        const ssize_t result = ::read(fd_, &byte, 1);
        if (result == 1) {
            return 1;
        }
        if (result == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        return (errno == EAGAIN || errno == EWOULDBLOCK) ? 0 : -1;
    }
}

PortReadiness PosixPortBackend::WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted)
{
    if (fd_ < 0) {
        return PortReadiness::HungUp;
    }
    using SteadyClock = std::chrono::steady_clock;
    const SteadyClock::time_point deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        pollfd waitFor {fd_, POLLIN, 0};
        const int ready = ::poll(&waitFor, 1, remaining > 0 ? static_cast<int>(remaining) : 0);
        if (ready < 0) {
            if (errno == EINTR && remaining > 0) {
                continue;  // a signal (Ctrl-C) is seen by the caller's cancel check
            }
            return errno == EINTR ? PortReadiness::TimedOut : PortReadiness::HungUp;
        }
        if (ready == 0) {
            return PortReadiness::TimedOut;
        }
        if ((waitFor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A hang-up may come with the last bytes still queued; with none
            // it is no input, whatever POLLIN says.
            int queued = 0;
            if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= 0) {
                return PortReadiness::HungUp;
            }
        }
        if ((waitFor.revents & POLLIN) == 0) {
            return PortReadiness::HungUp;
        }
        return bytesWanted > 1 ? AwaitQueuedBytes(bytesWanted, deadline) : PortReadiness::Readable;
    }
}

// Input is there. While fewer than `bytesWanted` bytes are queued, sleeps as
// long as the missing ones take on the wire and looks again; stops as soon as
// a look finds no new byte (the sender paused, or sent a shorter frame), so a
// wrong guess costs at most those byte times.
PortReadiness PosixPortBackend::AwaitQueuedBytes(uint32_t bytesWanted,
                                                  std::chrono::steady_clock::time_point deadline)
{
    int lastQueued = -1;
    for (;;) {
        int queued = 0;
        if (ioctl(fd_, FIONREAD, &queued) != 0 || queued <= lastQueued || queued < 0 ||
            static_cast<uint32_t>(queued) >= bytesWanted) {
            return PortReadiness::Readable;
        }
        lastQueued = queued;
        const auto missing = bytesWanted - static_cast<uint32_t>(queued);
        const auto now = std::chrono::steady_clock::now();
        const auto pause = std::min<std::chrono::nanoseconds>(byteTime_ * missing, deadline - now);
        if (pause <= std::chrono::nanoseconds::zero()) {
            return PortReadiness::Readable;
        }
        timespec sleepFor {};
        sleepFor.tv_sec = static_cast<time_t>(pause.count() / 1'000'000'000);
        sleepFor.tv_nsec = static_cast<long>(pause.count() % 1'000'000'000);
        while (nanosleep(&sleepFor, &sleepFor) != 0 && errno == EINTR) {
        }
    }
}

std::unique_ptr<PortBackend> MakePlatformPortBackend()
{
    return std::make_unique<PosixPortBackend>();
}

}  // namespace norvane
