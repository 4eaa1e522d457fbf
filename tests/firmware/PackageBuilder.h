#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvane::test {

using Bytes = std::vector<uint8_t>;

struct SegmentSpec {
    uint32_t size;
    uint32_t address;
};

// An SBF0 image: magic, count, the table, then each segment's bytes (filled
// with a per-segment pattern) and `trailingBytes` bytes after the last one.
Bytes MakeImage(const std::vector<SegmentSpec>& segments, uint32_t trailingBytes = 0);

// Writes a little-endian 32-bit value into `bytes` at `offset`.
void PutLe32(Bytes& bytes, size_t offset, uint32_t value);

struct PackageOptions {
    bool x86Filter = false;   // filter flag 1 and the x86 filter in the encoder chain
    bool endMarker = false;   // LZMA data end with an end marker
    uint32_t dictionaryBytes = 1u << 16;
    bool overrideUnpackedSize = false;
    uint64_t unpackedSize = 0;  // header value when overridden
};

// Encodes `image` with liblzma into a package: 14-byte header (filter flag,
// property byte 0x5D, dictionary size, unpacked size) and raw LZMA1 data.
Bytes MakePackage(const Bytes& image, const PackageOptions& options = {});

// Raw LZMA1 decode with liblzma's own filter chain (x86 filter included when
// asked) and the known unpacked size: an independent reference decoder.
// `consumedBytes`, when given, receives how many package bytes it read.
Bytes ReferenceDecode(const Bytes& package, bool withX86Filter, size_t* consumedBytes = nullptr);

// liblzma's x86 branch filter in decoding direction over `data`, as a whole
// stream: the oracle for our converter.
Bytes ReferenceX86Decode(const Bytes& data);

}  // namespace norvane::test
