#pragma once

#include <array>
#include <cstdint>

namespace norvane {

// One catalogue entry: version numbers and the package bytes (constant data
// of the program, never copied or released).
struct FW_Entry {
    int32_t major;
    int32_t minor;
    int32_t patch;
    const uint8_t* data;
    uint32_t size;
};

inline constexpr int kDeviceIndexZKS310 = 0;
inline constexpr int kDeviceIndexZKM420 = 1;
inline constexpr int kLoaderEntryIndex = 2;
inline constexpr int kFirmwareEntryCount = 3;

using FirmwareCatalogue = std::array<FW_Entry, kFirmwareEntryCount>;

// The three packages built into the program: entry 0 ZKS-310, entry 1 ZKM-420,
// entry 2 the RAM loader.
const FirmwareCatalogue& BuiltInFirmware();

// True when the build used the generated stand-in packages instead of real
// device firmware; front ends must say so.
bool BuiltInFirmwareIsStandIn();

}  // namespace norvane
