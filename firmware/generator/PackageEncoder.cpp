/*
 * Writes the header by hand and has liblzma append the compressed image as raw data, which records
 * none of the encoder's settings, so header and encoder options must be built from the same
 * values.
 */
#include "PackageEncoder.h"

#include <lzma.h>

#include <stdexcept>
#include <string>

namespace norvane::generator {

namespace {

constexpr uint32_t kLc = 3;
constexpr uint32_t kLp = 0;
constexpr uint32_t kPb = 2;
constexpr uint32_t kPreset = 6;
constexpr size_t kHeaderBytes = 14;

void PutLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<uint8_t> EncodePackage(const std::vector<uint8_t>& image, const EncoderSettings& settings,
                                   const EncoderQuirks& quirks) {
    lzma_options_lzma options{};
    // Returns true on failure. The preset fills in these same options, so the overrides must come
    // after it.
    if (lzma_lzma_preset(&options, kPreset)) throw std::runtime_error("LZMA preset not supported");
    options.lc = kLc;
    options.lp = kLp;
    options.pb = kPb;
    options.dict_size = settings.dictionaryBytes;
    // LZMA1EXT without the flag writes no end marker.
    options.ext_flags = quirks.endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;

    lzma_filter filters[3];
    size_t n = 0;
    // Filters run in array order, so x86 must precede LZMA, which has to be last; three slots hold
    // both and the terminator.
    if (settings.x86Filter) filters[n++] = {LZMA_FILTER_X86, nullptr};
    filters[n++] = {LZMA_FILTER_LZMA1EXT, &options};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

    std::vector<uint8_t> package;
    package.push_back(settings.x86Filter ? 1 : 0);
    package.push_back(static_cast<uint8_t>(kLc + 9 * kLp + 45 * kPb));
    PutLe(package, settings.dictionaryBytes, 4);
    PutLe(package, quirks.headerUnpackedSize.value_or(image.size()), 8);

    package.resize(kHeaderBytes + image.size() + image.size() / 2 + 1024);
    // The encoder starts writing at outPos and moves it past its last byte, so the final resize
    // can drop the spare room.
    size_t outPos = kHeaderBytes;
    const lzma_ret ret = lzma_raw_buffer_encode(filters, nullptr, image.data(), image.size(),
                                                package.data(), &outPos, package.size());
    if (ret != LZMA_OK) throw std::runtime_error("LZMA encoder failed: " + std::to_string(ret));
    package.resize(outPos);
    return package;
}

}  // namespace norvane::generator
