#include "serial/PortDiscovery.h"
#include "serial/SysfsPortDiscovery.h"

namespace norvane {

std::unique_ptr<PortDiscovery> MakePlatformPortDiscovery()
{
    return std::make_unique<SysfsPortDiscovery>("/sys");
}

}  // namespace norvane
