#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devsim/DeviceSession.h"
#include "tests/devsim/DeviceFrames.h"

namespace norvane::devsim_test {

constexpr uint64_t kMs = 1'000'000;  // nanoseconds

struct TimedByte {
    uint64_t dueNs;
    uint8_t value;
};

// Drives a DeviceSession by hand: bytes go in at a chosen time, and everything
// the device sends comes out with the time it was due.
class SessionProbe {
public:
    explicit SessionProbe(const SimConfig& config) : session_(config) {}

    std::vector<TimedByte> SendAt(const Bytes& bytes, uint64_t atNs) {
        session_.Receive(bytes.data(), bytes.size(), atNs);
        std::vector<TimedByte> out;
        while (session_.NextDueNs() != DeviceSession::kNothingDue) {
            const uint64_t dueNs = session_.NextDueNs();
            const auto due = session_.TakeDue(dueNs);
            for (uint8_t value : due.bytes) out.push_back({dueNs, value});
            if (due.hangUp) {
                hungUp_ = true;
                hangUpNs_ = dueNs;
            }
            nowNs_ = std::max(nowNs_, dueNs);
        }
        nowNs_ = std::max(nowNs_, atNs);
        return out;
    }

    // Sends one command a while after the previous exchange; returns the reply bytes.
    Bytes Send(const Bytes& bytes) {
        Bytes values;
        for (const TimedByte& b : SendAt(bytes, nowNs_ + 10 * kMs)) values.push_back(b.value);
        return values;
    }

    bool HungUp() const { return hungUp_; }
    uint64_t HangUpNs() const { return hangUpNs_; }
    uint64_t NowNs() const { return nowNs_; }
    const DeviceModel& Model() const { return session_.Model(); }
    SimSummary Summary() const { return session_.Summary(); }

private:
    DeviceSession session_;
    uint64_t nowNs_ = 0;
    bool hungUp_ = false;
    uint64_t hangUpNs_ = 0;
};

inline SimConfig FastConfig() {
    SimConfig config;
    config.lineRate = false;
    return config;
}

}  // namespace norvane::devsim_test
