#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwarePackage.h"
#include "devsim/FaultPlan.h"
#include "firmware/SBF_Wrapper.h"

namespace norvane::test {

// One built-in package unpacked and wrapped, kept for the whole test program.
struct LoadedImage {
    FirmwareImage image;
    std::unique_ptr<SBF_Wrapper> wrapper;
};

// Unpacks catalogue entry `entryIndex` once and keeps it.
const LoadedImage& BuiltInImage(int entryIndex);

// What the simulated device's flash must hold after programming `image`:
// erased (0xFF) everywhere, the segments at their addresses.
std::vector<uint8_t> ExpectedFlash(const SBF_Wrapper& image);

// Picks the `nth` command of `kind` (0: every one of that kind) for a fault.
CommandSelector Select(CommandKind kind, uint32_t nth = 0);

// True when `ram` (from address 0) holds every loader segment at its address.
bool RamHoldsLoader(const std::vector<uint8_t>& ram, const SBF_Wrapper& loader);

}  // namespace norvane::test
