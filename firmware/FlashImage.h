#pragma once

#include <cstdint>
#include <vector>

#include "firmware/FirmwareCatalogue.h"

namespace norvane {

// The device's flash window as the simulated device reports it.
inline constexpr uint32_t kFlashBaseAddress = 0x80000;
inline constexpr uint32_t kFlashSizeBytes = 0x40000;  // 256 KiB, up to 0xBFFFF
inline constexpr uint8_t kErasedFlashByte = 0xFF;

// The flash contents a device holds after a successful run with `entry`:
// every segment of the unpacked image at its address, 0xFF elsewhere.
// Throws Exception with the package loader's message, or "Segment outside
// flash" for a segment that does not fit the flash window.
std::vector<uint8_t> BuildFlashImage(const FW_Entry& entry);

}  // namespace norvane
