#pragma once

// A second, deliberately plain reader of reply frames, for the fuzz targets
// and the soak to check the real one against: skip fill zeros, wait for the
// whole frame its length byte announces, take it when all its bytes add up to
// zero modulo 256, otherwise drop one byte and look again from the next. A
// whole valid frame behind the first byte that is complete before the first
// frame is wins (the earliest complete one): the bytes in front of it are
// dropped. Fed one byte at a time or all at once, it finds the same frames.
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace norvane::test {

// One step over the unread bytes `q`: a frame (taken out of `q`), or nothing
// (a zero or a byte of a bad frame may have been dropped).
inline std::optional<std::vector<uint8_t>> ReferenceReadFrame(std::deque<uint8_t>& q)
{
    while (!q.empty() && q.front() == 0) {
        q.pop_front();
    }
    if (q.empty()) {
        return std::nullopt;
    }
    auto validAt = [&q](size_t start) {
        const size_t length = q[start];
        if (length < 2 || start + length > q.size()) {
            return false;
        }
        unsigned sum = 0;
        for (size_t i = start; i < start + length; ++i) {
            sum += q[i];
        }
        return sum % 256 == 0;
    };
    // A whole valid frame behind the first byte that is complete before the
    // first frame can be (its last byte not yet here, or not yet reached)
    // goes first; bytes fed one at a time reach it first.
    const size_t length = q.front();
    const size_t lastEnd = length <= q.size() ? length - 1 : q.size();
    size_t best = 0;
    for (size_t start = 1; start + 2 <= lastEnd; ++start) {
        if (start + q[start] <= lastEnd && validAt(start) && (best == 0 || start + q[start] < best + q[best])) {
            best = start;
        }
    }
    if (best != 0) {
        q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(best));
        return std::nullopt;
    }
    if (q.size() < length) {
        return std::nullopt;
    }
    if (!validAt(0)) {
        q.pop_front();
        return std::nullopt;
    }
    std::vector<uint8_t> frame(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(length));
    q.erase(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(length));
    return frame;
}

// Every frame in a byte stream read from its start, in order, each with the
// index of its last byte in the stream.
struct StreamFrame {
    std::vector<uint8_t> bytes;
    size_t lastByteIndex = 0;
};

inline std::vector<StreamFrame> ReferenceFrames(const std::vector<uint8_t>& stream)
{
    std::vector<StreamFrame> frames;
    std::deque<uint8_t> q;
    for (size_t i = 0; i < stream.size(); ++i) {
        q.push_back(stream[i]);
        // Read as far as this byte allows: a frame completes on its last byte.
        for (;;) {
            const size_t before = q.size();
            auto frame = ReferenceReadFrame(q);
            if (frame) {
                frames.push_back({std::move(*frame), i});
            } else if (q.size() == before) {
                break;
            }
        }
    }
    return frames;
}

// A frame around `payload`: length byte, payload, checksum.
inline std::vector<uint8_t> MakeFrame(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> frame;
    frame.push_back(static_cast<uint8_t>(payload.size() + 2));
    unsigned sum = frame[0];
    for (uint8_t b : payload) {
        frame.push_back(b);
        sum += b;
    }
    frame.push_back(static_cast<uint8_t>(256 - sum % 256));
    return frame;
}

}  // namespace norvane::test
