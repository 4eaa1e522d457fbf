/*
 * Ties the platform's port enumeration to a sysfs lister that starts at kSystemSysfsRoot.
 */
#include "serial/PortDiscovery.h"
#include "serial/SysfsPortDiscovery.h"
#include "serial/SysfsRoot.h"

namespace norvane {

std::unique_ptr<PortDiscovery> MakePlatformPortDiscovery()
{
    return std::make_unique<SysfsPortDiscovery>(kSystemSysfsRoot);
}

}  // namespace norvane
