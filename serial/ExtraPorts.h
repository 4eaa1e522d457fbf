#pragma once

#include <string>
#include <vector>

#include "serial/PortDiscovery.h"

namespace norvane {

// Name of the environment variable that adds virtual ports (pseudo-terminals,
// socat links, the simulated device) after the system's own.
inline constexpr const char* kExtraPortsVariable = "NORVANE_EXTRA_PORTS";

// Parses "PATH;PATH=FRIENDLY NAME;...". A bare path is named after itself;
// empty entries and entries without a path (e.g. "=name") are skipped.
// Surrounding blanks of path and name are dropped.
std::vector<PortEntry> ParseExtraPorts(const std::string& text);

// ParseExtraPorts of the variable's current value (none when it is unset).
std::vector<PortEntry> ExtraPortsFromEnvironment();

}  // namespace norvane
