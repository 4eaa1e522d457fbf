#include "diagnostics/DeviceGroup.h"

namespace norvane {

// Windows grants a COM port to whoever opens it first; there is no group to name.
std::string DeviceOwningGroup(const std::string& /*path*/)
{
    return {};
}

}  // namespace norvane
