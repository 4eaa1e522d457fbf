#include "firmware/Lzma86Decoder.h"

#include <lzma.h>

#include <algorithm>

#include "firmware/ByteOrder.h"
#include "firmware/X86BranchConverter.h"

namespace norvane {

namespace {

constexpr uint32_t kFilterFlagOffset = 0;
constexpr uint32_t kPropertyOffset = 1;
constexpr uint32_t kDictionarySizeOffset = 2;
constexpr uint32_t kUnpackedSizeOffset = 6;
constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterX86 = 1;
constexpr uint8_t kMaxPropertyByte = 224;  // (4 * 5 + 4) * 9 + 8: pb 4, lp 4, lc 8
constexpr uint32_t kRangeCoderInitBytes = 5;
constexpr uint32_t kMinDictionaryBytes = 4096;

uint64_t ReadLe64(const uint8_t* p) {
    return static_cast<uint64_t>(ReadLe32(p)) | static_cast<uint64_t>(ReadLe32(p + 4)) << 32;
}

// Owns a liblzma stream so every exit path frees the decoder's memory.
class LzmaStream {
public:
    LzmaStream() = default;
    LzmaStream(const LzmaStream&) = delete;
    LzmaStream& operator=(const LzmaStream&) = delete;
    ~LzmaStream() { lzma_end(&stream_); }
    lzma_stream* get() { return &stream_; }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

Lzma86Result FromLzmaError(lzma_ret ret) {
    switch (ret) {
        case LZMA_MEM_ERROR:
        case LZMA_MEMLIMIT_ERROR:
            return Lzma86Result::kOutOfMemory;
        case LZMA_OPTIONS_ERROR:
        case LZMA_PROG_ERROR:
            return Lzma86Result::kUnsupported;
        case LZMA_BUF_ERROR:
            return Lzma86Result::kInputEnd;
        default:
            return Lzma86Result::kDataError;
    }
}

}  // namespace

Lzma86Result Lzma86UnpackedSize(const uint8_t* package, uint32_t packageBytes,
                                uint64_t* unpackedBytes) {
    if (packageBytes < kLzma86HeaderBytes) return Lzma86Result::kInputEnd;
    *unpackedBytes = ReadLe64(package + kUnpackedSizeOffset);
    return Lzma86Result::kOk;
}

Lzma86Result Lzma86Decode(uint8_t* dest, uint32_t capacityBytes, const uint8_t* package,
                          uint32_t packageBytes, uint32_t* producedBytes) {
    *producedBytes = 0;
    if (packageBytes < kLzma86HeaderBytes) return Lzma86Result::kInputEnd;

    const uint8_t filterFlag = package[kFilterFlagOffset];
    const uint8_t property = package[kPropertyOffset];
    if (filterFlag != kFilterNone && filterFlag != kFilterX86) return Lzma86Result::kUnsupported;
    if (property > kMaxPropertyByte) return Lzma86Result::kUnsupported;

    const uint32_t lzmaBytes = packageBytes - kLzma86HeaderBytes;
    if (lzmaBytes < kRangeCoderInitBytes) return Lzma86Result::kInputEnd;

    lzma_options_lzma options{};
    options.lc = property % 9;
    options.lp = (property / 9) % 5;
    options.pb = property / 45;
    // Matches can never reach further back than the image itself, so a
    // dictionary beyond the capacity would only cost memory.
    const uint32_t declaredDictionary = ReadLe32(package + kDictionarySizeOffset);
    options.dict_size =
        std::max(kMinDictionaryBytes, std::min(declaredDictionary, capacityBytes));

    // LZMA1 alone with an unknown size: stops cleanly at an end marker, and we
    // stop it ourselves when the buffer is full. The x86 step follows over
    // exactly the produced bytes, so no tail is held back.
    const lzma_filter filters[] = {
        {LZMA_FILTER_LZMA1, &options},
        {LZMA_VLI_UNKNOWN, nullptr},
    };
    LzmaStream stream;
    lzma_ret ret = lzma_raw_decoder(stream.get(), filters);
    if (ret != LZMA_OK) return FromLzmaError(ret);

    lzma_stream* strm = stream.get();
    strm->next_in = package + kLzma86HeaderBytes;
    strm->avail_in = lzmaBytes;
    strm->next_out = dest;
    strm->avail_out = capacityBytes;

    while (strm->avail_out > 0) {
        const size_t inBefore = strm->avail_in;
        const size_t outBefore = strm->avail_out;
        ret = lzma_code(strm, LZMA_RUN);
        if (ret == LZMA_STREAM_END) break;
        if (ret != LZMA_OK) return FromLzmaError(ret);
        if (strm->avail_out == 0) break;
        const bool progressed = strm->avail_in != inBefore || strm->avail_out != outBefore;
        // Without progress the LZMA data ended before the buffer was full.
        if (!progressed) return Lzma86Result::kInputEnd;
    }

    const uint32_t produced = capacityBytes - static_cast<uint32_t>(strm->avail_out);
    if (filterFlag == kFilterX86) X86BranchDecode(dest, produced);
    *producedBytes = produced;
    return Lzma86Result::kOk;
}

}  // namespace norvane
