#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics/PortDoctor.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// What one --doctor start looks at.
struct DoctorRequest {
    int deviceIndex = -1;             // the model, -1 none: ports named after any model
    std::vector<std::string> ports;   // --port; empty: the listed ports named after the model
    std::vector<PortEntry> listed;    // the port list, for choosing ports
    bool json = false;
    DoctorSystem system;
};

// Checks every port and the system, writes the findings to `out` (text: one
// block per port, each problem with its fix; --json: one object per port and
// a summary object) and returns 0 when nothing is wrong, else 8. Opens no port.
int RunDoctor(const DoctorRequest& request, std::FILE* out);

// norvane-flash --doctor on this system.
int RunDoctorCommand(int deviceIndex, const std::vector<std::string>& ports, bool json);

}  // namespace norvane
