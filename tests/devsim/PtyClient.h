/*
 * Opens a terminal path and moves raw bytes over it, with a deadline on reading. Exchange chains
 * one write and a three-byte read, so an empty or short result can mean a failed write, a timeout
 * or a hang-up; HungUp tells the last apart. The object owns the descriptor and closes it on
 * destruction, hence no copying.
 */
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/devsim/DeviceFrames.h"

namespace norvane::devsim_test {

// The updater's end of the line, reduced to raw reads and writes, so these
// tests depend on nothing but the simulator.
class PtyClient {
public:
    explicit PtyClient(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {}
    ~PtyClient() { Close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool Write(const Bytes& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads until `count` bytes are in, the line hangs up, or timeoutMs passes.
    Bytes Read(size_t count, int timeoutMs) {
        Bytes bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (bytes.size() < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd fd = {fd_, POLLIN, 0};
            // A hang-up also makes poll return a positive count, so it is picked up by the read
            // below, not here.
            if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) break;
            uint8_t buffer[256];
            // The cap leaves bytes beyond `count` in the terminal for the next Read, so one reply
            // can be taken in pieces.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            if (n <= 0) {
                hungUp_ = true;
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    Bytes Exchange(const Bytes& frame, int timeoutMs = 3000) {
        if (!Write(frame)) return {};
        return Read(3, timeoutMs);
    }

    bool HungUp() const { return hungUp_; }

private:
    int fd_;
    bool hungUp_ = false;
};

}  // namespace norvane::devsim_test
