#include "devsim/DeviceSession.h"

#include <algorithm>

namespace norvane {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}

DeviceSession::DeviceSession(const SimConfig& config)
    : model_(config), byteTimeNs_(config.lineRate ? kSimLineByteTimeNs : 0) {}

void DeviceSession::Receive(const uint8_t* bytes, size_t count, uint64_t seenNs) {
    for (size_t i = 0; i < count; ++i) {
        // The writer sent the byte no later than we saw it, so its last bit
        // cannot have arrived before one byte time after that (or after the
        // byte ahead of it).
        uint64_t arrivalNs = seenNs + byteTimeNs_;
        if (anyReceived_) arrivalNs = std::max(lastArrivalNs_, seenNs) + byteTimeNs_;
        if (!anyReceived_) firstArrivalNs_ = arrivalNs;
        anyReceived_ = true;
        lastArrivalNs_ = arrivalNs;
        model_.Receive(bytes[i], arrivalNs);
    }
    QueueEmissions();
}

void DeviceSession::QueueEmissions() {
    for (DeviceEmission& emission : model_.TakeEmissions()) {
        if (emission.hangUp) {
            // Pulling the plug does not wait for the line to drain.
            outgoing_.push_back({std::max(emission.readyNs, lineFreeNs_), 0, true});
            continue;
        }
        const uint64_t startNs = std::max(emission.readyNs, lineFreeNs_ + emission.gapAfterPreviousNs);
        for (uint8_t value : emission.bytes) {
            // A byte is handed out when its last bit has left, never earlier.
            const uint64_t doneNs = std::max(startNs, lineFreeNs_) + byteTimeNs_;
            lineFreeNs_ = doneNs;
            outgoing_.push_back({doneNs, value, false});
        }
    }
}

uint64_t DeviceSession::NextDueNs() const {
    return outgoing_.empty() ? kNothingDue : outgoing_.front().dueNs;
}

DeviceSession::Due DeviceSession::TakeDue(uint64_t nowNs) {
    Due due;
    while (!outgoing_.empty() && outgoing_.front().dueNs <= nowNs) {
        const OutByte next = outgoing_.front();
        outgoing_.pop_front();
        if (next.hangUp) {
            due.hangUp = true;
            break;
        }
        due.bytes.push_back(next.value);
        lastSentNs_ = std::max(lastSentNs_, next.dueNs);
    }
    return due;
}

void DeviceSession::DropQueued() {
    outgoing_.clear();
    lineFreeNs_ = 0;
    model_.AbandonPartial();
}

SimSummary DeviceSession::Summary() const {
    SimSummary summary = model_.Summary();
    if (anyReceived_ && lastSentNs_ > firstArrivalNs_) {
        summary.activeMs = (lastSentNs_ - firstArrivalNs_) / kNsPerMs;
    }
    return summary;
}

}  // namespace norvane
