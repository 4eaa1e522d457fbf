/*
 * Reads the system's serial ports and matches them to device models by the start of their friendly
 * names, both to choose a port and to print the list. Only CollectSystemPorts queries the system;
 * the other functions work on the entries or name they are given.
 */
#include "cli/PortChoice.h"

#include <algorithm>

#include "cli/CliOptions.h"
#include "serial/SystemSerPorts.h"

namespace norvane {

std::vector<PortEntry> CollectSystemPorts()
{
    SystemSerPorts ports;
    std::vector<PortEntry> entries;
    const int count = static_cast<int>(ports.Count());
    for (int i = 0; i < count; ++i) {
        entries.push_back(PortEntry{ports.PortPath(i), ports.FriendlyName(i)});
    }
    return entries;
}

int FindPortForModel(const std::vector<PortEntry>& ports, const std::string& modelName)
{
    // An empty name is a prefix of every string, so without this check the first port would match.
    if (modelName.empty()) return -1;
    for (size_t i = 0; i < ports.size(); ++i) {
        if (ports[i].FriendlyName.rfind(modelName, 0) == 0) return static_cast<int>(i);
    }
    return -1;
}

std::string ModelPrefixOf(const std::string& friendlyName)
{
    // The loop ends at the first index without a name, so model indexes must run from 0 without
    // gaps. If one model name began with another, the lower index would win.
    for (int index = 0;; ++index) {
        const std::string model = ModelNameForIndex(index);
        if (model.empty()) return {};
        if (friendlyName.rfind(model, 0) == 0) return model;
    }
}

std::string FormatPortList(const std::vector<PortEntry>& ports)
{
    if (ports.empty()) return "No serial ports found.\n";
    size_t nameWidth = 0;
    for (const auto& port : ports) nameWidth = std::max(nameWidth, port.FriendlyName.size());

    std::string text;
    for (const auto& port : ports) {
        const std::string model = ModelPrefixOf(port.FriendlyName);
        text += model.empty() ? "  " : "* ";
        text += port.FriendlyName;
        // Pads to the longest name plus two: with names of 4 and 10 bytes the padding is 8 and 2
        // spaces, and the paths line up.
        text.append(nameWidth - port.FriendlyName.size() + 2, ' ');
        text += port.Path;
        if (!model.empty()) text += "  [" + model + "]";
        text += '\n';
    }
    return text;
}

}  // namespace norvane
