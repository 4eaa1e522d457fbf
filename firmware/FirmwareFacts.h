#pragma once

#include <string>

#include "firmware/DeviceModels.h"

namespace norvane {

// What a run writes, the same for every device of one start.
struct FirmwareFacts {
    std::string model;         // "ZKS-310"
    std::string version;       // "6.1.1"
    bool standIn = false;      // built with the generated stand-in packages
    std::string imageSha256;   // of the 256 KiB flash contents after success (as --export-image writes them)
    std::string loaderSha256;  // of the loader's segment bytes, in the order they are written to RAM
};

// Fingerprints the built-in firmware for `deviceIndex`. A package that does
// not unpack leaves its hash empty; the run itself then reports why.
FirmwareFacts DescribeFirmware(int deviceIndex);

// "firmware 6.1.1", with ", stand-in test firmware" in a stand-in build.
std::string FirmwareLabel(const DeviceModel& model);

}  // namespace norvane
