#include "diagnostics/PortHolders.h"

#include <windows.h>

namespace norvane {

// Windows opens a COM port exclusively and does not say who holds it; the
// terminal keeps to the plain "held by another program".
PortHolderScan FindPortHolders(const std::string& /*devicePath*/, const std::string& /*procRoot*/, int /*ignorePid*/)
{
    return {};
}

int CurrentProcessId()
{
    return static_cast<int>(GetCurrentProcessId());
}

}  // namespace norvane
