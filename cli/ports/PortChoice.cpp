/*
 * Takes the list of serial ports from the system, works out which device each one is, looks ports
 * up by model name or identity, and renders the list as text or JSON. The port list and the
 * identity list are parallel: the same index means the same port, so neither may be sorted or
 * filtered alone.
 */
#include "cli/ports/PortChoice.h"

#include <algorithm>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "firmware/DeviceModels.h"
#include "serial/SysfsRoot.h"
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

// The first match in list order wins, even if several ports carry the model's name; -1 means none.
// The index is good only for the list passed in.
int FindPortForModel(const std::vector<PortEntry>& ports, const std::string& modelName)
{
    for (size_t i = 0; i < ports.size(); ++i) {
        if (PortNameBeginsWithModel(ports[i].FriendlyName, modelName)) return static_cast<int>(i);
    }
    return -1;
}

std::string ModelPrefixOf(const std::string& friendlyName)
{
    const DeviceModel* model = ModelOfPortName(friendlyName);
    return model != nullptr ? model->name : std::string();
}

std::vector<PortIdentity> IdentifyPorts(const std::vector<PortEntry>& ports)
{
    std::vector<PortIdentity> identities;
    for (const PortEntry& port : ports) identities.push_back(IdentifyPort(port.Path, kSystemSysfsRoot));
    return identities;
}

// Goes through the list twice, so an entry with the very same path wins over an earlier one that
// merely leads to the same device. Only when no path matches is each entry identified and compared
// by deviceKey. An empty result means not listed, which GuardNamedPort lets pass.
std::string ListedNameOf(const PortIdentity& port, const std::vector<PortEntry>& listed, const std::string& sysfsRoot)
{
    for (const PortEntry& entry : listed) {
        if (entry.Path == port.path) return entry.FriendlyName;
    }
    for (const PortEntry& entry : listed) {
        if (IdentifyPort(entry.Path, sysfsRoot).deviceKey == port.deviceKey) return entry.FriendlyName;
    }
    return {};
}

// Each member is always present, so a reader need not test for missing keys: an unknown USB ID,
// serial number, interface or physical path is null. The model differs, being an empty string when
// the port name matches none.
std::string PortJson(const PortEntry& port, const PortIdentity& identity)
{
    JsonObject object;
    object.Add("event", "port").Add("path", port.Path).Add("name", port.FriendlyName)
        .Add("model", ModelPrefixOf(port.FriendlyName));
    const auto addOrNull = [&object](const char* key, const std::string& value) {
        if (value.empty()) {
            object.AddNull(key);
        } else {
            object.Add(key, value);
        }
    };
    addOrNull("usbId", identity.usbId);
    addOrNull("serial", identity.serialNumber);
    addOrNull("interface", identity.interfaceNumber);
    addOrNull("physical_path", identity.physicalPath);
    object.Add("schema_version", kSchemaVersion);
    return object.Text();
}

std::string FormatPortList(const std::vector<PortEntry>& ports, const std::vector<PortIdentity>& identities)
{
    if (ports.empty()) return "No serial ports found.\n";
    size_t nameWidth = 0;
    // The longest name sets the column, so the padding below can never go negative: beside a name
    // of 12 bytes, one of 7 gets 12 - 7 + 2 = 7 blanks.
    for (const auto& port : ports) nameWidth = std::max(nameWidth, port.FriendlyName.size());

    std::string text;
    for (size_t i = 0; i < ports.size(); ++i) {
        const PortEntry& port = ports[i];
        const std::string model = ModelPrefixOf(port.FriendlyName);
        // The star marks a port whose name begins with a known model; the blanks keep the other
        // names in the same column.
        text += model.empty() ? "  " : "* ";
        text += port.FriendlyName;
        text.append(nameWidth - port.FriendlyName.size() + 2, ' ');
        text += port.Path;
        if (!model.empty()) text += "  [" + model + "]";
        // Ports beyond the end of `identities` are still listed, just without the USB details.
        if (i < identities.size()) {
            if (!identities[i].usbId.empty()) text += "  USB " + identities[i].usbId;
            if (!identities[i].serialNumber.empty()) text += "  serial " + identities[i].serialNumber;
            // The ports of a two-port adapter share the IDs above.
            if (identities[i].interfaceCount > 1) text += "  interface " + identities[i].interfaceNumber;
            if (!identities[i].physicalPath.empty()) text += "  at " + identities[i].physicalPath;
        }
        text += '\n';
    }
    return text;
}

}  // namespace norvane
