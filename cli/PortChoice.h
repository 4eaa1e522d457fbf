#pragma once

#include <string>
#include <vector>

#include "serial/PortDiscovery.h"

namespace norvane {


// The system's port list (SystemSerPorts: present ports, then NORVANE_EXTRA_PORTS),
// in the system's order.
std::vector<PortEntry> CollectSystemPorts();

// Index of the first port whose friendly name begins with `modelName`
// (exact case, as the window pre-selects), -1 when none does.
int FindPortForModel(const std::vector<PortEntry>& ports, const std::string& modelName);

// Model name a friendly name begins with, empty when none.
std::string ModelPrefixOf(const std::string& friendlyName);

// The --list-ports text: one line per port, "* " before a port whose name
// begins with a model name, the path after the name; a note when none is found.
std::string FormatPortList(const std::vector<PortEntry>& ports);

}  // namespace norvane
