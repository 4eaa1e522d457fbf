#include "cli/ports/PortIdentity.h"
#include "serial/NetworkPortAddress.h"

namespace norvane {

bool IdentifyNetworkPort(const std::string& path, PortIdentity& identity)
{
    NetworkPortAddress address;
    if (!IsNetworkPortPath(path) || !ParseNetworkPortAddress(path, address)) return false;
    // One server port however it is spelt; two names of one host are not told apart.
    identity = PortIdentity{};
    identity.path = path;
    identity.tty = CanonicalNetworkPortName(address);
    identity.deviceKey = identity.tty;
    return true;
}

}  // namespace norvane
