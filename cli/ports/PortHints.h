#pragma once

#include <string>
#include <vector>

#include "serial/PortBackend.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// The udev rule the packages install; the hints point to it.
inline constexpr const char* kUdevRulePath = "/usr/lib/udev/rules.d/70-norvane-updater.rules";

// Where the hints look. The defaults describe the running system; tests pass
// fixture folders.
struct HintSources {
    std::string procRoot = "/proc";
    std::string fsRoot = "/";
    int ownPid = 0;  // never named as a holder of the port
};

// The running system, with this process as ownPid.
HintSources SystemHintSources();

// What went wrong with the port, as far as the hints care.
enum class PortTrouble {
    NotOpened,     // "Error: Could not open port"; see the PortOpenFailure
    DeviceSilent,  // the port opened but the run ended in "Error: Timeout"
};

// Lines a technician can act on, for stderr after the status text:
//  - port busy: the processes holding it ("Held by PID 1234 (minicom)"), or
//    that the holder is another user's;
//  - permission denied: the udev rule (the reason line names the group);
//  - device silent: other processes that have the port open too;
//  - port missing, busy or silent: one line on brltty / ModemManager when
//    present.
// Empty when there is nothing to add. Never throws.
std::vector<std::string> PortTroubleHints(PortTrouble trouble, PortOpenFailure failure,
                                          const std::string& portPath, const HintSources& sources);

// Lines for "no port found for the model": the ports that were seen with
// their friendly names (or that none was), and the brltty / ModemManager line.
std::vector<std::string> NoPortHints(const std::vector<PortEntry>& seen, const HintSources& sources);

}  // namespace norvane
