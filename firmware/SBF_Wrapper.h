#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace norvane {

// One segment of an unpacked SBF0 image; `data` points into the image buffer
// and is not owned.
struct SBF_Segment {
    uint32_t size = 0;
    uint32_t address = 0;
    const uint8_t* data = nullptr;
};

// Ordered slots; a null slot is an empty slot (the package loader never makes one).
using SegmentList = std::vector<std::unique_ptr<SBF_Segment>>;

// Read-only view of a segment list. Owns the list and its records, never the
// image buffer they point into; that buffer must outlive the wrapper.
class SBF_Wrapper {
public:
    explicit SBF_Wrapper(SegmentList segments);

    int32_t SegmentCount() const;
    // Throw Exception "List index out of bounds (%d)" for an index outside the list.
    uint32_t SegmentSize(int32_t index) const;
    uint32_t SegmentAddress(int32_t index) const;
    // Also throws "Read from non-segment" (empty slot) and "Access overrun" (offset >= size).
    uint8_t SegmentByte(int32_t index, uint32_t offset) const;
    uint32_t TotalSize() const;

private:
    SegmentList segments_;
};

}  // namespace norvane
