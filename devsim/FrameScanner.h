#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace norvane {

// Splits a byte stream into length-prefixed frames whose bytes sum to 0 modulo
// 256, the way a boot monitor (and the updater's reply reader) does: zero bytes
// in front of a frame are fill; a frame that fails its checksum costs one byte
// and scanning goes on at the next. Nothing is taken of an incomplete frame.
class FrameScanner {
public:
    void Push(uint8_t byte) { pending_.push_back(byte); }
    // Takes the next complete frame out of the pending bytes, dropping fill and
    // bytes that start no valid frame on the way; nullopt when none is complete.
    std::optional<std::vector<uint8_t>> Next();

    bool HasPending() const { return !pending_.empty(); }
    // Hands over and forgets the bytes not yet part of a frame.
    std::vector<uint8_t> TakePending();
    void Clear() { pending_.clear(); }

    uint64_t FillBytesDropped() const { return fillBytesDropped_; }
    uint64_t ChecksumErrors() const { return checksumErrors_; }

private:
    std::deque<uint8_t> pending_;
    uint64_t fillBytesDropped_ = 0;
    uint64_t checksumErrors_ = 0;
};

// The frames a stream holds, as FrameScanner sees them, and whether bytes were
// left over waiting for the rest of a frame.
struct ScannedStream {
    std::vector<std::vector<uint8_t>> frames;
    bool incompleteAtEnd = false;
};
ScannedStream ScanFrames(const std::vector<uint8_t>& stream);

}  // namespace norvane
