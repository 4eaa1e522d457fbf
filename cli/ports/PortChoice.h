#pragma once

#include <string>
#include <vector>

#include "cli/ports/PortIdentity.h"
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

// The identity of every listed port (same order), USB attributes from sysfs.
std::vector<PortIdentity> IdentifyPorts(const std::vector<PortEntry>& ports);

// The friendly name the port list gives the device `port` names (by path, or
// by another path to the same device); empty when it is not listed.
std::string ListedNameOf(const PortIdentity& port, const std::vector<PortEntry>& listed,
                         const std::string& sysfsRoot);

// The --list-ports text: one line per port, "* " before a port whose name
// begins with a model name, the path after the name, then "[MODEL]" and the
// USB vendor:product, serial number, interface (of an adapter with several)
// and USB place where `identities` (same order as `ports`, or empty) know
// them; a note when no port is found.
std::string FormatPortList(const std::vector<PortEntry>& ports, const std::vector<PortIdentity>& identities = {});

// One --list-ports --json object: path, name, model, usbId, serial,
// interface and physical_path (null when unknown).
std::string PortJson(const PortEntry& port, const PortIdentity& identity);

}  // namespace norvane
