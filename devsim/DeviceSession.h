#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

#include "devsim/DeviceModel.h"

namespace norvane {

// The device model on a line with its timing: incoming bytes get the arrival
// times they would have at the line rate, outgoing bytes leave one byte time
// apart, each handed out only once its last bit would have been sent. Still no
// I/O and no clock: the caller says what time it is.
class DeviceSession {
public:
    static constexpr uint64_t kNothingDue = std::numeric_limits<uint64_t>::max();

    explicit DeviceSession(const SimConfig& config);

    // Bytes read from the line at seenNs. With the line rate on, byte i arrives
    // (its last bit is in) at max(arrival of byte i-1, seenNs) + byte time.
    void Receive(const uint8_t* bytes, size_t count, uint64_t seenNs);

    // When the next byte (or the hang-up) is due; kNothingDue when none is queued.
    uint64_t NextDueNs() const;

    struct Due {
        std::vector<uint8_t> bytes;
        bool hangUp = false;  // let go of the line after `bytes`
    };
    // Everything due by nowNs, in order; stops at a hang-up.
    Due TakeDue(uint64_t nowNs);

    // The client went away: replies still queued are dropped, and so is a
    // half-received frame.
    void DropQueued();

    const DeviceModel& Model() const { return model_; }
    // The model's summary with activeMs filled in.
    SimSummary Summary() const;

private:
    struct OutByte {
        uint64_t dueNs;
        uint8_t value;
        bool hangUp;
    };
    void QueueEmissions();

    DeviceModel model_;
    uint64_t byteTimeNs_;
    std::deque<OutByte> outgoing_;
    uint64_t lastArrivalNs_ = 0;
    uint64_t lineFreeNs_ = 0;  // when the outgoing line has sent its last queued byte
    bool anyReceived_ = false;
    uint64_t firstArrivalNs_ = 0;
    uint64_t lastSentNs_ = 0;
};

}  // namespace norvane
