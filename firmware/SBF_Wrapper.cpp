/*
 * Gives index-checked access to the sizes, addresses and bytes of a parsed segment list that the
 * constructor takes over. An empty slot counts as size and address zero, but reading a byte from
 * it throws.
 */
#include "firmware/SBF_Wrapper.h"

#include <string>
#include <utility>

#include "common/Exception.h"

namespace norvane {

namespace {

[[noreturn]] void ThrowIndexOutOfBounds(int32_t index) {
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

SBF_Wrapper::SBF_Wrapper(SegmentList segments) : segments_(std::move(segments)) {}

// Lists from the package loader stay below 2^29 entries, as each takes eight table bytes of a
// 32-bit image length, so the cast keeps the value.
int32_t SBF_Wrapper::SegmentCount() const { return static_cast<int32_t>(segments_.size()); }

uint32_t SBF_Wrapper::SegmentSize(int32_t index) const {
    if (index < 0 || index >= SegmentCount()) ThrowIndexOutOfBounds(index);
    const SBF_Segment* segment = segments_[static_cast<size_t>(index)].get();
    return segment ? segment->size : 0;
}

uint32_t SBF_Wrapper::SegmentAddress(int32_t index) const {
    if (index < 0 || index >= SegmentCount()) ThrowIndexOutOfBounds(index);
    const SBF_Segment* segment = segments_[static_cast<size_t>(index)].get();
    return segment ? segment->address : 0;
}

uint8_t SBF_Wrapper::SegmentByte(int32_t index, uint32_t offset) const {
    if (index < 0 || index >= SegmentCount()) ThrowIndexOutOfBounds(index);
    const SBF_Segment* segment = segments_[static_cast<size_t>(index)].get();
    if (!segment) throw Exception("Read from non-segment");
    // With size 4, offsets 0 to 3 pass and 4 throws.
    if (offset >= segment->size) throw Exception("Access overrun");
    return segment->data[offset];
}

uint32_t SBF_Wrapper::TotalSize() const {
    uint32_t total = 0;
    for (const auto& segment : segments_) {
        // Loader-made sizes add up to at most the image length, so this 32-bit sum cannot wrap for
        // them.
        if (segment) total += segment->size;
    }
    return total;
}

}  // namespace norvane
