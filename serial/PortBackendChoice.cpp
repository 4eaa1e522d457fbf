/*
 * Picks the backend by scheme alone, so a malformed network address still goes to the network
 * backend.
 */
#include "serial/NetworkPortAddress.h"
#include "serial/PortBackend.h"
#include "serial/Rfc2217PortBackend.h"

namespace norvane {

std::unique_ptr<PortBackend> MakePortBackend(const std::string& path, Clock& clock)
{
    if (IsNetworkPortPath(path)) {
        return std::make_unique<Rfc2217PortBackend>(clock);
    }
    return MakePlatformPortBackend();
}

}  // namespace norvane
