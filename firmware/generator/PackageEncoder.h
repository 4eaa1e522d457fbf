#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace norvane::generator {

struct EncoderSettings {
    bool x86Filter;       // run the x86 branch filter before LZMA (the loader)
    uint32_t dictionaryBytes;
};

// Departures from a well-formed package, for tests of the package loader.
struct EncoderQuirks {
    bool endMarker = false;                     // end the LZMA data with an end marker
    std::optional<uint64_t> headerUnpackedSize; // header value instead of the image's size
};

// Encodes an image as a firmware package: the 14-byte header (filter flag,
// property byte for lc 3 lp 0 pb 2, dictionary size, unpacked size) and raw
// LZMA1 data without an end marker. Throws std::runtime_error on failure.
std::vector<uint8_t> EncodePackage(const std::vector<uint8_t>& image, const EncoderSettings& settings,
                                   const EncoderQuirks& quirks = {});

}  // namespace norvane::generator
