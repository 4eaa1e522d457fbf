#pragma once

namespace norvane {

// Where Linux shows its devices. Every lookup on the running system starts
// here; tests pass a fixture folder laid out like it instead.
inline constexpr const char* kSystemSysfsRoot = "/sys";

}  // namespace norvane
