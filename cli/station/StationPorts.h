#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/ports/PortIdentity.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// A port as the station sees it: listed, identified (never opened), and
// keyed by what stays the same while it stays plugged in.
struct StationPort {
    PortEntry entry;
    PortIdentity identity;
    std::string key;  // the USB place where known, else the device (StationKeyOf)
};

// "place:<by-path name>" for a port on USB, else "device:<deviceKey>".
std::string StationKeyOf(const PortIdentity& identity);

// Lists the present ports. Called from the station's thread and, to tell an
// unplugged device from a failing one, from device threads: must be safe to
// call from several threads at once.
using PortLister = std::function<std::vector<StationPort>()>;

// The system's list (sysfs on Linux, SetupAPI on Windows) and then
// NORVANE_EXTRA_PORTS, of which only paths that exist count as present (a
// simulated device's link comes and goes with it); identities (USB facts
// and place) from `sysfsRoot` on Linux.
PortLister SystemPortLister(const std::string& sysfsRoot);

// What changed in the list since the last look.
struct PortChanges {
    std::vector<StationPort> appeared;
    std::vector<std::string> gone;  // keys
};

// Compares each look at the list with the one before, by key.
class PortWatch {
public:
    explicit PortWatch(PortLister lister) : lister_(std::move(lister)) {}
    PortChanges Poll();
    const PortLister& Lister() const { return lister_; }

private:
    PortLister lister_;
    std::map<std::string, StationPort> present_;
};

}  // namespace norvane
