// libFuzzer target for LoadFirmwarePackage. The loader must either return a
// consistent image or throw norvane::Exception, and never touch memory outside
// the package or the decoded bytes.
//
// An input that starts with 'S' is taken as an SBF0 image and packed here with
// liblzma first, so the fuzzer reaches the segment table checks directly;
// any other input is handed to the loader as a package as it stands.
#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/Exception.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"

namespace {

// The header's unpacked size picks the buffer size; beyond this the fuzzer
// would only measure the allocator.
constexpr uint64_t kMaxUnpackedBytes = 16u << 20;
constexpr size_t kHeaderBytes = 14;
constexpr size_t kUnpackedSizeOffset = 6;
constexpr uint32_t kDictionaryBytes = 4096;
constexpr uint64_t kEarlyEndSlackBytes = 7;

uint64_t HeaderUnpackedSize(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) return 0;
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= static_cast<uint64_t>(data[kUnpackedSizeOffset + i]) << (8 * i);
    return value;
}

// Packs an image; every third one gets an end marker and a header size a
// little beyond it, so decoding ends early at the marker.
bool PackImage(const uint8_t* image, size_t size, std::vector<uint8_t>* package) {
    const bool endMarker = size % 3 == 0;
    const bool x86 = size % 2 == 1;
    lzma_options_lzma options{};
    if (lzma_lzma_preset(&options, 0)) return false;
    options.lc = 3;
    options.lp = 0;
    options.pb = 2;
    options.dict_size = kDictionaryBytes;
    options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    lzma_filter filters[3];
    size_t n = 0;
    if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

    const uint64_t declared = size + (endMarker ? kEarlyEndSlackBytes : 0);
    package->assign(kHeaderBytes, 0);
    (*package)[0] = x86 ? 1 : 0;
    (*package)[1] = 0x5D;
    for (int i = 0; i < 4; ++i) (*package)[2 + i] = static_cast<uint8_t>(kDictionaryBytes >> (8 * i));
    for (int i = 0; i < 8; ++i) (*package)[6 + i] = static_cast<uint8_t>(declared >> (8 * i));
    package->resize(kHeaderBytes + size * 2 + 1024);
    size_t outPos = kHeaderBytes;
    if (lzma_raw_buffer_encode(filters, nullptr, image, size, package->data(), &outPos,
                               package->size()) != LZMA_OK) {
        return false;
    }
    package->resize(outPos);
    return true;
}

void LoadAndWalk(const uint8_t* package, size_t size) {
    if (size > std::numeric_limits<uint32_t>::max()) return;
    if (HeaderUnpackedSize(package, size) > kMaxUnpackedBytes) return;
    try {
        norvane::FirmwareImage image = norvane::LoadFirmwarePackage(package, static_cast<uint32_t>(size));
        const uint64_t length = image.length;
        const norvane::SBF_Wrapper wrapper(std::move(image.segments));
        uint32_t checksum = 0;
        for (int32_t i = 0; i < wrapper.SegmentCount(); ++i) {
            const uint32_t segmentSize = wrapper.SegmentSize(i);
            if (segmentSize > 0) {
                // First and last byte: ASan catches a record reaching past the image.
                checksum += wrapper.SegmentByte(i, 0) + wrapper.SegmentByte(i, segmentSize - 1);
            }
        }
        if (wrapper.TotalSize() > length) __builtin_trap();
        volatile uint32_t sink = checksum;
        (void)sink;
    } catch (const norvane::Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0 && data[0] == 'S') {
        std::vector<uint8_t> package;
        if (PackImage(data, size, &package)) LoadAndWalk(package.data(), package.size());
        return 0;
    }
    LoadAndWalk(data, size);
    return 0;
}
