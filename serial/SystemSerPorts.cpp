/*
 * Keeps a snapshot of the ports as two parallel lists and answers index lookups from it. Refresh
 * rebuilds both from the discovery and then the environment, so an index holds only until the next
 * Refresh.
 */
#include "serial/SystemSerPorts.h"

#include "serial/ExtraPorts.h"

namespace norvane {

SystemSerPorts::SystemSerPorts(std::unique_ptr<PortDiscovery> discovery)
    : discovery_(std::move(discovery))
{
    if (!discovery_) {
        discovery_ = MakePlatformPortDiscovery();
    }
    Refresh();
}

void SystemSerPorts::Refresh()
{
    Paths.clear();
    FriendlyNames.clear();
    std::vector<PortEntry> ports = discovery_->Enumerate();
    std::vector<PortEntry> extra = ExtraPortsFromEnvironment();
    // Appending leaves the discovered ports at the indexes the discovery gave them.
    ports.insert(ports.end(), extra.begin(), extra.end());
    Paths.reserve(ports.size());
    FriendlyNames.reserve(ports.size());
    for (PortEntry& port : ports) {
        Paths.push_back(std::move(port.Path));
        FriendlyNames.push_back(std::move(port.FriendlyName));
    }
}

int32_t SystemSerPorts::Count() const
{
    return static_cast<int32_t>(Paths.size());
}

bool SystemSerPorts::InRange(int32_t index) const
{
    // Rejects negatives before the callers cast to size_t, where -1 would become a huge index.
    return index >= 0 && index < Count();
}

std::string SystemSerPorts::PortPath(int32_t index) const
{
    return InRange(index) ? Paths[static_cast<size_t>(index)] : std::string();
}

std::string SystemSerPorts::FriendlyName(int32_t index) const
{
    return InRange(index) ? FriendlyNames[static_cast<size_t>(index)] : std::string();
}

}  // namespace norvane
