#include "firmware/FirmwarePackage.h"

#include <limits>
#include <new>
#include <utility>

#include "common/Exception.h"
#include "firmware/ByteOrder.h"
#include "firmware/Lzma86Decoder.h"

namespace norvane {

namespace {

constexpr uint32_t kMagicBytes = 4;
constexpr uint8_t kMagic[kMagicBytes] = {'S', 'B', 'F', '0'};
constexpr uint32_t kCountOffset = 4;
constexpr uint64_t kTableOffset = 8;
constexpr uint64_t kTableEntryBytes = 8;

bool HasMagic(const uint8_t* image, uint32_t length) {
    if (length < kMagicBytes) return false;
    for (uint32_t i = 0; i < kMagicBytes; ++i) {
        if (image[i] != kMagic[i]) return false;
    }
    return true;
}

// Builds the segment list over a decoded image; the records point into it.
SegmentList ParseSegments(const uint8_t* image, uint32_t length) {
    if (!HasMagic(image, length)) throw Exception("Invalid firmware block");
    // An image of 4 to 7 bytes holds no count: it is not a firmware block either.
    if (length < kTableOffset) throw Exception("Invalid firmware block");
    const uint32_t count = ReadLe32(image + kCountOffset);
    if (count == 0) throw Exception("Invalid number of segments");

    SegmentList segments;
    // 64-bit arithmetic: 8 + 8 * count and the running total cannot overflow.
    const uint64_t firstSegmentOffset = kTableOffset + kTableEntryBytes * count;
    if (firstSegmentOffset > length) throw Exception("Corrupted FW data");
    try {
        segments.reserve(count);
    } catch (const std::bad_alloc&) {
        throw Exception("Out of memory (2)");
    }

    uint64_t end = firstSegmentOffset;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* entry = image + kTableOffset + kTableEntryBytes * i;
        std::unique_ptr<SBF_Segment> segment(new (std::nothrow) SBF_Segment);
        if (!segment) throw Exception("Out of memory (3)");
        segment->size = ReadLe32(entry);
        segment->address = ReadLe32(entry + 4);
        segment->data = image + end;
        end += segment->size;
        if (end > length) throw Exception("Corrupted FW data");
        segments.push_back(std::move(segment));  // capacity reserved: cannot throw
    }
    return segments;
}

}  // namespace

FirmwareImage LoadFirmwarePackage(const uint8_t* package, uint32_t size) {
    uint64_t unpackedBytes = 0;
    if (Lzma86UnpackedSize(package, size, &unpackedBytes) != Lzma86Result::kOk) {
        throw Exception("Size check failed");
    }
    // The image length is held in 32 bits; a larger image cannot be held at all.
    if (unpackedBytes > std::numeric_limits<uint32_t>::max()) {
        throw Exception("Out of memory (1)");
    }
    const auto capacityBytes = static_cast<uint32_t>(unpackedBytes);

    FirmwareImage image;
    image.buffer.reset(new (std::nothrow) uint8_t[capacityBytes]);
    if (!image.buffer) throw Exception("Out of memory (1)");

    uint32_t producedBytes = 0;
    if (Lzma86Decode(image.buffer.get(), capacityBytes, package, size, &producedBytes) !=
        Lzma86Result::kOk) {
        throw Exception("Decompression failed");
    }
    image.length = producedBytes;
    image.segments = ParseSegments(image.buffer.get(), image.length);
    return image;
}

}  // namespace norvane
