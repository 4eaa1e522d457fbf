/*
 * Turns the answer of OtherModelOfPort into what the user is told, both for a port named outright
 * and for the ports a pick by model passes over. A null answer means that the name speaks for no
 * other model, and the port is let through without a word. Paths and port names go through
 * PrintableText before they enter a message.
 */
#include "cli/ports/ModelGuard.h"

#include "cli/output/PrintableText.h"
#include "firmware/PortModelGuard.h"

namespace norvane {

ModelGuardVerdict GuardNamedPort(const std::string& portPath, const std::string& friendlyName,
                                 const DeviceModel& model, bool force)
{
    ModelGuardVerdict verdict;
    const DeviceModel* portModel = OtherModelOfPort(friendlyName, model);
    if (portModel == nullptr) return verdict;
    // forcedModel is set only where force overrode a real mismatch, so with a matching name it
    // stays empty even when force is given.
    if (force) {
        verdict.forcedModel = portModel->name;
        return verdict;
    }
    verdict.refused = true;
    const std::string portText = PrintableText(portPath) + " (" + PrintableText(friendlyName) + ")";
    verdict.message = ModelMismatchRefusal(portText, *portModel, model) +
                      "; if the device on it is a " + model.name +
                      " all the same, add --force-model-mismatch";
    return verdict;
}

std::string ForcedMismatchWarning(const std::string& portPath, const std::string& portModel,
                                  const DeviceModel& model)
{
    return "port " + PrintableText(portPath) + " is named for a " + portModel + "; programming it with " +
           model.name + " firmware as --force-model-mismatch asks";
}

// Only reports and leaves the list as it is; the lines follow the order of `listed`, and an empty
// result means that no port was named for another model.
std::vector<std::string> LeftOutByModel(const std::vector<PortEntry>& listed, const DeviceModel& model)
{
    std::vector<std::string> lines;
    for (const PortEntry& port : listed) {
        const DeviceModel* portModel = OtherModelOfPort(port.FriendlyName, model);
        if (portModel == nullptr) continue;
        lines.push_back("left out " + PrintableText(port.Path) + " (" + PrintableText(port.FriendlyName) +
                        "): " + ModelMismatchSkipReason(*portModel, model));
    }
    return lines;
}

}  // namespace norvane
