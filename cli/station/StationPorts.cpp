#include "cli/station/StationPorts.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "serial/ExtraPorts.h"
#include "serial/PortDiscovery.h"

namespace norvane {

std::string StationKeyOf(const PortIdentity& identity)
{
    if (!identity.physicalPath.empty()) return "place:" + identity.physicalPath;
    return "device:" + identity.deviceKey;
}

PortLister SystemPortLister(const std::string& sysfsRoot)
{
    return [sysfsRoot] {
        std::vector<StationPort> ports;
        for (PortEntry& entry : MakePlatformPortDiscovery()->Enumerate()) {
            StationPort port;
            port.identity = IdentifyPort(entry.Path, sysfsRoot);
            port.key = StationKeyOf(port.identity);
            port.entry = std::move(entry);
            ports.push_back(std::move(port));
        }
        for (PortEntry& entry : ExtraPortsFromEnvironment()) {
            // A file-system path (a link to a simulated device) is there only
            // while it exists; a device name (COM12) always counts.
            std::error_code error;
            if (entry.Path.find('/') != std::string::npos && !std::filesystem::exists(entry.Path, error)) continue;
            StationPort port;
            port.identity = IdentifyPort(entry.Path, sysfsRoot);
            port.key = StationKeyOf(port.identity);
            port.entry = std::move(entry);
            ports.push_back(std::move(port));
        }
        return ports;
    };
}

PortChanges PortWatch::Poll()
{
    PortChanges changes;
    std::map<std::string, StationPort> now;
    for (StationPort& port : lister_()) {
        // New ones in the list's order (the system's), so slots without a
        // slots file are numbered the way the ports are listed.
        if (present_.count(port.key) == 0 && now.count(port.key) == 0) changes.appeared.push_back(port);
        const std::string key = port.key;
        now.emplace(key, std::move(port));  // one device listed twice counts once
    }
    for (const auto& [key, port] : present_) {
        if (now.count(key) == 0) changes.gone.push_back(key);
    }
    present_ = std::move(now);
    return changes;
}

}  // namespace norvane
