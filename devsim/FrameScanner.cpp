/*
 * Cuts frames out of a byte queue by looking only at its front, so each dropped byte gives the
 * next one a chance to be a length byte. The length counts itself and the checksum: 02 FE is a
 * whole frame.
 */
#include "devsim/FrameScanner.h"

namespace norvane {

std::optional<std::vector<uint8_t>> FrameScanner::Next() {
    while (!pending_.empty()) {
        const uint8_t length = pending_.front();
        if (length == 0) {
            pending_.pop_front();
            ++fillBytesDropped_;
            continue;
        }
        if (pending_.size() < length) return std::nullopt;
        uint8_t sum = 0;
        for (size_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum + pending_[i]);
        // Example: 03 0C 00 sums to 0F, so just 03 goes. 0C then claims twelve bytes, fails too
        // once they are there, and the zeros after it go as fill.
        if (sum != 0) {
            pending_.pop_front();
            ++checksumErrors_;
            continue;
        }
        std::vector<uint8_t> frame(pending_.begin(), pending_.begin() + length);
        pending_.erase(pending_.begin(), pending_.begin() + length);
        return frame;
    }
    return std::nullopt;
}

std::vector<uint8_t> FrameScanner::TakePending() {
    std::vector<uint8_t> bytes(pending_.begin(), pending_.end());
    pending_.clear();
    return bytes;
}

ScannedStream ScanFrames(const std::vector<uint8_t>& stream) {
    FrameScanner scanner;
    ScannedStream result;
    for (uint8_t byte : stream) {
        scanner.Push(byte);
        while (auto frame = scanner.Next()) result.frames.push_back(std::move(*frame));
    }
    result.incompleteAtEnd = scanner.HasPending();
    return result;
}

}  // namespace norvane
