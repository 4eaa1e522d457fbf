#pragma once

#include <cstdint>
#include <vector>

namespace norvane::generator {

struct SegmentPlan {
    uint32_t size;
    uint32_t address;
};

// Facts a flash image layout must meet.
struct FlashLayoutFacts {
    uint32_t segmentCount;
    uint32_t totalBytes;
    uint32_t largestBytes;
};

inline constexpr uint32_t kFlashFirstAddress = 0x80200;
inline constexpr uint32_t kFlashFirstBytes = 5;
inline constexpr uint32_t kFlashLastAddress = 0xBFFE0;
inline constexpr uint32_t kFlashLastBytes = 32;
inline constexpr uint32_t kFlashEndAddress = 0xC0000;  // one past the last byte

// Ascending, non-overlapping segments from a 5-byte one at 0x80200 to a
// 32-byte one ending at 0xBFFFF, with the given count, total and largest size.
std::vector<SegmentPlan> MakeFlashLayout(const FlashLayoutFacts& facts, uint64_t seed);

// The RAM loader's fixed five segments.
std::vector<SegmentPlan> MakeLoaderLayout();

}  // namespace norvane::generator
