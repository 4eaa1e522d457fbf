#pragma once

#include <cstdint>
#include <memory>

#include "firmware/SBF_Wrapper.h"

namespace norvane {

// The result of unpacking one package: the whole unpacked SBF0 image and the
// segment list whose records point into it. Both become the caller's; the
// buffer must outlive any SBF_Wrapper made from the list.
struct FirmwareImage {
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t length = 0;  // bytes the decoder produced
    SegmentList segments;
};

// Unpacks an Lzma86 package into an SBF0 image and parses its segment table.
// Throws Exception with "Size check failed", "Out of memory (1)",
// "Decompression failed", "Invalid firmware block", "Invalid number of
// segments", "Out of memory (2)", "Out of memory (3)" or "Corrupted FW data";
// on failure nothing it made survives. Never reads past `size` bytes of the
// package nor past the decoded bytes.
FirmwareImage LoadFirmwarePackage(const uint8_t* package, uint32_t size);

}  // namespace norvane
