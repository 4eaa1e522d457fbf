#pragma once

#include <cstdint>
#include <vector>

#include "ImageLayout.h"

namespace norvane::generator {

enum class ContentKind {
    kFlash,   // Thumb-like code, pointer and lookup tables, texts, erased fills
    kLoader,  // x86-like code dense in E8/E9 calls and jumps, to its last bytes
};

// An SBF0 image with content of our own choosing. Part of the segment bytes can
// be overwritten with pseudo-random bytes to tune how well it compresses.
class ImageContent {
public:
    ImageContent(std::vector<SegmentPlan> layout, ContentKind kind, uint64_t seed);

    // Bytes that the random overlay can cover.
    uint32_t OverlayCapacity() const;

    // The image with the first `randomBytes` overlay positions made random.
    // Positions come in a fixed shuffled order picked by `shuffleSeed`, so one
    // more random byte changes exactly one byte of the image.
    std::vector<uint8_t> Build(uint32_t randomBytes, uint64_t shuffleSeed) const;

    const std::vector<SegmentPlan>& Layout() const { return layout_; }

private:
    std::vector<SegmentPlan> layout_;
    std::vector<uint8_t> base_;             // whole image without overlay
    std::vector<uint32_t> overlayChunks_;   // image offsets of whole overlay chunks
};

}  // namespace norvane::generator
