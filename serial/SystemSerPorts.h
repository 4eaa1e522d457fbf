#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/PortDiscovery.h"

namespace norvane {

// The port list: device paths and friendly names of the present serial
// ports, in the system's order (never sorted, duplicates kept), followed by
// the ports of NORVANE_EXTRA_PORTS. Filled at construction and on Refresh.
class SystemSerPorts {
public:
    // A null discovery means the platform's own.
    explicit SystemSerPorts(std::unique_ptr<PortDiscovery> discovery = nullptr);

    SystemSerPorts(const SystemSerPorts&) = delete;
    SystemSerPorts& operator=(const SystemSerPorts&) = delete;

    // Empties the list and enumerates the present ports again.
    void Refresh();
    int32_t Count() const;
    // The device path at `index`, or an empty text outside 0..Count()-1.
    std::string PortPath(int32_t index) const;
    // The friendly name at `index`, or an empty text outside 0..Count()-1.
    std::string FriendlyName(int32_t index) const;

private:
    bool InRange(int32_t index) const;

    std::unique_ptr<PortDiscovery> discovery_;
    // Kept in step: entry i of FriendlyNames names entry i of Paths.
    std::vector<std::string> Paths;
    std::vector<std::string> FriendlyNames;
};

}  // namespace norvane
