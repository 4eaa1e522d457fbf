#pragma once

#include <termios.h>

#include <chrono>
#include <string>

#include "serial/LatencyTimer.h"
#include "serial/PortBackend.h"
#include "serial/SysfsRoot.h"

namespace norvane {

// The reason a POSIX open step failed, from its errno. `lockStep` is true for
// the exclusive-use steps (flock, TIOCEXCL), where "would block" means busy.
PortOpenFailure PortOpenFailureFromErrno(int error, bool lockStep);

// POSIX terminal device: exclusive (TIOCEXCL plus flock, since root passes
// TIOCEXCL), raw 8N1 without flow control, DTR/RTS cleared, non-blocking reads.
class PosixPortBackend final : public PortBackend {
public:
    // `sysfsRoot`: where the adapter's latency timer is looked up (tests pass a fixture).
    explicit PosixPortBackend(std::string sysfsRoot = kSystemSysfsRoot) : sysfsRoot_(std::move(sysfsRoot)) {}
    ~PosixPortBackend() override;
    PosixPortBackend(const PosixPortBackend&) = delete;
    PosixPortBackend& operator=(const PosixPortBackend&) = delete;

    bool Open(const std::string& path, int32_t baudRate) override;
    PortOpenFailure LastOpenFailure() const override { return lastFailure_; }
    std::string LastOpenFailureText() const override { return lastFailureText_; }
    bool IsOpen() const override { return fd_ >= 0; }
    void Close() override;
    int32_t Write(const uint8_t* bytes, int32_t length, uint32_t timeoutMs) override;
    int32_t ReadByte(uint8_t& byte) override;
    PortReadiness WaitReadable(uint32_t timeoutMs, uint32_t bytesWanted) override;

    // True when the driver took the low-latency request at open (read back);
    // false for drivers without it, pseudo-terminals among them.
    bool LowLatency() const { return lowLatency_; }

    // The open descriptor (-1 when closed), for tests that check what was applied.
    int Descriptor() const { return fd_; }

private:
    bool Fail(PortOpenFailure failure);
    bool Configure(int32_t baudRate);
    void RequestLowLatency();
    void RestoreSerialFlags();
    PortReadiness AwaitQueuedBytes(uint32_t bytesWanted, std::chrono::steady_clock::time_point deadline);

    std::string sysfsRoot_;
    LatencyTimerState latencyTimer_;  // what open found and did; put back on close
    int fd_ = -1;
    std::chrono::nanoseconds byteTime_ {0};  // one 8N1 byte (ten bits) at the open rate
    bool holdsExclusive_ = false;
    bool lowLatency_ = false;
    bool serialFlagsSaved_ = false;
    int savedSerialFlags_ = 0;  // the driver's flags before open, put back on close
    bool settingsSaved_ = false;
    termios savedSettings_ {};  // the terminal's settings before open, put back on close
    PortOpenFailure lastFailure_ = PortOpenFailure::None;
    std::string lastFailureText_;
};

}  // namespace norvane
