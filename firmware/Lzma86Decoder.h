#pragma once

#include <cstdint>

namespace norvane {

// The decode step of a firmware package (Lzma86 container: filter flag,
// LZMA property byte, 32-bit dictionary size, 64-bit unpacked size, raw LZMA
// data). Result codes follow the container's usual convention.
enum class Lzma86Result : int {
    kOk = 0,
    kDataError = 1,         // corrupt LZMA data
    kOutOfMemory = 2,       // the decoder could not get its memory
    kUnsupported = 4,       // filter flag above 1 or property byte above 224
    kInputEnd = 6,          // package or LZMA data end too early
};

inline constexpr uint32_t kLzma86HeaderBytes = 14;

// Reads the unpacked size from the header; kInputEnd when the package is
// shorter than the header.
Lzma86Result Lzma86UnpackedSize(const uint8_t* package, uint32_t packageBytes,
                                uint64_t* unpackedBytes);

// Decodes into `dest` until `capacityBytes` have been produced (no end marker
// needed) or an end marker is met (success with fewer bytes), then runs the
// x86 branch converter over exactly the bytes produced when the filter flag
// asks for it. Package bytes not needed are ignored; LZMA data that end before
// the buffer is full fail with kInputEnd. Never writes past `capacityBytes`
// nor reads past `packageBytes`.
Lzma86Result Lzma86Decode(uint8_t* dest, uint32_t capacityBytes, const uint8_t* package,
                          uint32_t packageBytes, uint32_t* producedBytes);

}  // namespace norvane
