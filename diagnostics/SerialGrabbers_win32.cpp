#include "diagnostics/SerialGrabbers.h"

namespace norvane {

// Neither service exists on Windows.
std::vector<SerialGrabber> FindSerialGrabbers(const std::string& /*procRoot*/, const std::string& /*fsRoot*/)
{
    return {};
}

}  // namespace norvane
