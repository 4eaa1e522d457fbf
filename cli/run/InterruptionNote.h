#pragma once

#include <string>

#include "protocol/DeviceHolds.h"

namespace norvane {

// One or two sentences for the user about a device whose run was
// interrupted, from what the engine says it holds.
std::string InterruptionNote(DeviceHolds holds);

}  // namespace norvane
