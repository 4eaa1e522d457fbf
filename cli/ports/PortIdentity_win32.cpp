/*
 * Identifies a port by its spelling alone, once IdentifyNetworkPort has declined the path; the USB
 * fields stay empty here.
 */
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "cli/ports/PortIdentity.h"

namespace norvane {

PortIdentity IdentifyPort(const std::string& path, const std::string& /*sysfsRoot*/)
{
    PortIdentity network;
    if (IdentifyNetworkPort(path, network)) return network;
    // COM port names are case-insensitive and may carry the \\.\ prefix.
    std::string name = path;
    if (name.rfind("\\\\.\\", 0) == 0) name = name.substr(4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    PortIdentity identity;
    identity.path = path;
    identity.tty = name;
    // For example, "\\.\com12" and "COM12" both end up with the key "name:COM12".
    identity.deviceKey = "name:" + name;
    return identity;
}

std::string HostName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's capacity and comes back as the name's length without the terminating
    // null.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return {};
    return std::string(name, size);
}

}  // namespace norvane
