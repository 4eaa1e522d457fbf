#pragma once

#include <memory>
#include <string>
#include <vector>

namespace norvane {

// One port as the system lists it: the text the serial line opens, and the
// name shown to the user. Both UTF-8.
struct PortEntry {
    std::string Path;
    std::string FriendlyName;

    bool operator==(const PortEntry&) const = default;
};

// Asks the system which serial ports are present, in the system's order.
class PortDiscovery {
public:
    virtual ~PortDiscovery() = default;
    // Never throws on a system error: ports that cannot be enumerated are left out.
    virtual std::vector<PortEntry> Enumerate() = 0;
};

// The enumeration of the platform the program was built for: sysfs
// (kSystemSysfsRoot) on Linux, SetupAPI on Windows.
std::unique_ptr<PortDiscovery> MakePlatformPortDiscovery();

}  // namespace norvane
