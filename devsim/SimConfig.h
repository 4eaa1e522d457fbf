#pragma once

#include <cstdint>
#include <string>

#include "devsim/FaultPlan.h"

namespace norvane {

// Memory of the simulated device. Both models have the same layout.
inline constexpr uint32_t kSimRamSizeBytes = 0x10000;       // 64 KiB, addresses 0x0000..0xFFFF
inline constexpr uint32_t kSimFlashBaseAddress = 0x80000;
inline constexpr uint32_t kSimFlashSizeBytes = 0x40000;     // 256 KiB, 0x80000..0xBFFFF
inline constexpr uint32_t kSimLoaderStartAddress = 0x0500;  // the only RunCode address accepted
inline constexpr uint32_t kSimMaxFlashBlockBytes = 500;

// One bit time at 115200 baud, 8N1: ten bits per byte. Rounded up so that the
// emulated line is never faster than the real one.
inline constexpr uint64_t kSimLineByteTimeNs = 86806;

struct SimConfig {
    std::string model = "ZKS-310";  // "ZKS-310" or "ZKM-420"; reported in the summary
    // Bytes take their time on the line in both directions and the processing
    // times below apply (a whole ZKS-310 run then takes about 14 s). Off: the
    // device answers as fast as it can and the processing times are not applied
    // (a whole run takes about 2 s, mostly the updater's own fixed pauses).
    bool lineRate = true;
    uint32_t ramWriteMs = 1;     // per RamWrite frame
    uint32_t flashBlockMs = 4;   // per flash data block
    uint32_t eraseMs = 150;      // for Erase (the updater allows 2 s)
    uint32_t commandMs = 0;      // for the other commands
    FaultPlan faults;
    uint64_t seed = 1;           // old flash content, initial RAM, noise
};

}  // namespace norvane
