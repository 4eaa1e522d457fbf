#pragma once

#include <array>
#include <string>
#include <string_view>

#include "firmware/FirmwareCatalogue.h"

namespace norvane {

// One device model the updater programs. Every front end reads the models
// from kDeviceModels; nothing else spells their names.
struct DeviceModel {
    int index;               // the device index, which is also the model's catalogue entry
    const char* name;        // "ZKS-310": the system's own text, exact case
    const char* controller;  // what the built-in firmware makes of it
};

inline constexpr std::array<DeviceModel, 2> kDeviceModels = {{
    {kDeviceIndexZKS310, "ZKS-310", "Norvane Sink Controller"},
    {kDeviceIndexZKM420, "ZKM-420", "Norvane Source Controller"},
}};

// The model named exactly `name`; null for any other text.
const DeviceModel* FindModel(std::string_view name);
// The model named `name` in any case ("zks-310", "Zks-310"), as a user types
// a part name; null for any other text.
const DeviceModel* FindModelAnyCase(std::string_view name);
// The model with this device index; null outside the table.
const DeviceModel* ModelAt(int deviceIndex);

// Device index of a model name ("ZKS-310" -> 0, "ZKM-420" -> 1), -1 otherwise.
int DeviceIndexForModel(const std::string& modelName);
// Model name of a device index; empty text for an unknown index.
std::string ModelNameForIndex(int deviceIndex);
// Every model name in table order, joined by `separator` ("ZKS-310 or ZKM-420").
std::string ModelNameList(std::string_view separator);

// "6.1.1": a catalogue entry's version numbers in signed decimal.
std::string VersionText(const FW_Entry& entry);
// The version of the firmware built in for `model`.
std::string BuiltInVersionText(const DeviceModel& model);

// The port-name rule: a port belongs to a model when its friendly name
// begins with the model name (exact case). An empty model name matches
// nothing, and a name shorter than the model name never matches. The window
// pre-selects, and the terminal program picks, the first such port.
bool PortNameBeginsWithModel(std::string_view friendlyName, std::string_view modelName);
// The model whose name a friendly name begins with; null when none.
const DeviceModel* ModelOfPortName(std::string_view friendlyName);

}  // namespace norvane
