/*
 * Passes bytes both ways between a pseudo-terminal and a device's terminal on one background
 * thread, keeping a copy of each direction. The constructor opens and configures every descriptor
 * before it starts the thread, and Close stops the thread before it closes them. The mutex guards
 * only the two records, which tests may read while the relay runs.
 */
#include "tests/support/PtyRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace norvane::test {

namespace {

void MakeRaw(int fd)
{
    termios settings{};
    if (tcgetattr(fd, &settings) == 0) {
        cfmakeraw(&settings);
        cfsetispeed(&settings, B115200);
        cfsetospeed(&settings, B115200);
        tcsetattr(fd, TCSANOW, &settings);
    }
}

// Writes everything, waiting while the other side's queue is full.
bool WriteAll(int fd, const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            // The descriptor does not block, so a full queue shows as EAGAIN; polling for room
            // avoids a busy loop, and after 100 ms the write is tried again anyway.
            pollfd wait{fd, POLLOUT, 0};
            poll(&wait, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

PtyRelay::PtyRelay(const std::string& devicePath)
{
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    // No echo or line editing before the line under test sets its own mode.
    MakeRaw(slave_);
    path_ = name;
    device_ = open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (device_ < 0 || pipe2(stopPipe_, O_CLOEXEC) != 0) {
        // A constructor that throws gets no destructor call, so whatever was opened so far is
        // closed here.
        Close();
        throw std::runtime_error("relay cannot open " + devicePath);
    }
    MakeRaw(device_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Run(); });
}

PtyRelay::~PtyRelay()
{
    Close();
}

void PtyRelay::Close()
{
    if (thread_.joinable()) {
        // One byte in the pipe wakes the poll in Run, which has no timeout. The join must come
        // before the closing below, or Run could use a closed descriptor. A second Close finds no
        // joinable thread and only -1 entries, and does nothing.
        const char stop = 1;
        (void)!write(stopPipe_[1], &stop, 1);
        thread_.join();
    }
    for (int* fd : {&master_, &slave_, &device_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

std::vector<uint8_t> PtyRelay::ToDevice() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return toDevice_;
}

std::vector<uint8_t> PtyRelay::FromDevice() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fromDevice_;
}

void PtyRelay::Run()
{
    uint8_t buffer[4096];
    bool deviceGone = false;  // the device closed its side (unplugged itself)
    for (;;) {
        // poll skips a negative descriptor. Without that, a hung-up device would be reported at
        // once on every round and the loop would spin.
        pollfd fds[3] = {{master_, POLLIN, 0}, {deviceGone ? -1 : device_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
        if (poll(fds, 3, -1) < 0 && errno != EINTR) return;
        if (fds[2].revents != 0) return;
        for (int side = 0; side < 2; ++side) {
            // A hang-up counts only once no input is left with it, so the device's last bytes are
            // still passed on.
            if (side == 1 && (fds[1].revents & (POLLHUP | POLLERR)) != 0 && (fds[1].revents & POLLIN) == 0) {
                deviceGone = true;
            }
            if ((fds[side].revents & POLLIN) == 0) continue;
            const ssize_t got = read(fds[side].fd, buffer, sizeof buffer);
            if (got <= 0) continue;
            {
                // Bytes are recorded before they are passed on, so a test that sees the device
                // react finds them in the record. The lock ends before WriteAll, which may wait
                // for room.
                std::lock_guard<std::mutex> lock(mutex_);
                std::vector<uint8_t>& record = side == 0 ? toDevice_ : fromDevice_;
                record.insert(record.end(), buffer, buffer + got);
            }
            WriteAll(side == 0 ? device_ : master_, buffer, static_cast<size_t>(got));
        }
    }
}

}  // namespace norvane::test
