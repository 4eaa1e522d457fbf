#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/ports/PortIdentity.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// One device of a bench run.
struct BenchDevice {
    int slot = 0;  // 1, 2, ... in the order the ports were given or listed
    PortIdentity port;
    std::string friendlyName;  // from the port list; empty when not listed
    std::string forcedModelMismatch;  // the model the port is named for, when forced (ModelGuard)
};

struct BenchPlan {
    bool ok = false;
    int exitCode = 0;    // when !ok: usage error or port error
    std::string error;   // when !ok: one line for the user
    std::vector<BenchDevice> devices;
};

// The devices of a bench run: the given ports, or with `allPorts` every
// listed port whose friendly name begins with `model`. Two paths to one
// device are a usage error (one device must never get two runs at once).
BenchPlan PlanBench(const std::vector<std::string>& portPaths, bool allPorts, const std::string& model,
                    const std::vector<PortEntry>& listed, const std::string& sysfsRoot);

// The first pair of entries that name one device, as indices; {-1, -1} when
// every entry names a device of its own.
std::pair<int, int> FindSameDevice(const std::vector<PortIdentity>& ports);

// `text` as one word for a POSIX shell: as it is when it is safe, else in
// single quotes.
std::string ShellQuote(const std::string& text);

// The command line that programs just `ports` again with the same model (and
// log and lot, when given).
std::string RerunCommand(const std::string& programName, const std::string& model,
                         const std::vector<std::string>& ports, const std::string& logPath,
                         const std::string& lot = {});

}  // namespace norvane
