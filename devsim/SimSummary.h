#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devsim/CommandKind.h"

namespace norvane {

// What the simulated device saw and did during its life.
struct SimSummary {
    std::string model;
    uint64_t seed = 0;
    bool lineRate = true;
    // Commands received with a valid checksum, by CommandKind (FlashWrite counts
    // each command frame once, whether or not its block completed).
    std::array<uint64_t, kCommandKindCount> framesByKind{};
    uint64_t accepted = 0;            // 03 0C F1 sent
    uint64_t refusals = 0;            // 03 0B F2 sent
    uint64_t unanswered = 0;          // silent or unplugged commands
    uint64_t checksumErrors = 0;      // frames failing their 8-bit checksum (one per dropped byte)
    uint64_t fillBytesDropped = 0;    // zero bytes in front of a frame
    uint64_t partialsAbandoned = 0;   // frames or blocks cut off by a long pause
    uint64_t ramBytesWritten = 0;
    uint64_t flashBytesWritten = 0;
    uint64_t flashBlocksWritten = 0;
    uint64_t erases = 0;
    uint64_t bytesReceived = 0;
    uint64_t bytesSent = 0;           // everything sent, fault bytes included
    uint64_t faultBytesSent = 0;      // zero fill, noise and false replies
    bool unplugged = false;
    bool silent = false;
    // Time from the first byte received to the last byte sent, and the part of
    // it the device spent processing (emulated processing times).
    uint64_t activeMs = 0;
    uint64_t processingMs = 0;

    uint64_t Frames(CommandKind kind) const { return framesByKind[static_cast<int>(kind)]; }
    // One JSON object; framesByKind as an object keyed by CommandKindName.
    std::string ToJson() const;
};

}  // namespace norvane
