#pragma once

#include <string>

namespace norvane {

// The group that owns the device at `path`, the group a user must belong to
// for access on Linux (e.g. "dialout"). An empty text when it cannot be
// found or the system has no such notion (Windows).
std::string DeviceOwningGroup(const std::string& path);

}  // namespace norvane
