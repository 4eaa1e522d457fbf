#pragma once

#include <string>
#include <vector>

#include "firmware/DeviceModels.h"
#include "serial/PortDiscovery.h"

namespace norvane {

// The model guard of the terminal program, applied where the ports of a run
// are chosen (PortModelGuard has the rule and its texts).

// A port named with --port, as the guard sees it.
struct ModelGuardVerdict {
    bool refused = false;       // named for the other model and not forced: exit 2, no run
    std::string message;        // when refused: one line for the user, with the fix
    std::string forcedModel;    // when forced: the model the port is named for, for the record
};

// Checks a port the user named: `friendlyName` is the port list's name for
// it (empty when not listed: nothing to go by, so it passes).
ModelGuardVerdict GuardNamedPort(const std::string& portPath, const std::string& friendlyName,
                                 const DeviceModel& model, bool force);

// Said before a forced run: "port PATH is named for a ZKM-420; programming
// it with ZKS-310 firmware as --force-model-mismatch asks".
std::string ForcedMismatchWarning(const std::string& portPath, const std::string& portModel,
                                  const DeviceModel& model);

// The listed ports a pick by model name (--all) leaves out because they are
// named for the other model: one line each, "left out PATH (NAME): named for
// a ZKM-420, not programmed with ZKS-310 firmware".
std::vector<std::string> LeftOutByModel(const std::vector<PortEntry>& listed, const DeviceModel& model);

}  // namespace norvane
