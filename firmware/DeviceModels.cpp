#include "firmware/DeviceModels.h"

#include <algorithm>

namespace norvane {

const DeviceModel* FindModel(std::string_view name)
{
    for (const DeviceModel& model : kDeviceModels) {
        if (name == model.name) return &model;
    }
    return nullptr;
}

const DeviceModel* FindModelAnyCase(std::string_view name)
{
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (const DeviceModel& model : kDeviceModels) {
        const std::string_view known = model.name;
        if (known.size() == name.size() &&
            std::equal(known.begin(), known.end(), name.begin(),
                       [&upper](char a, char b) { return upper(a) == upper(b); })) {
            return &model;
        }
    }
    return nullptr;
}

const DeviceModel* ModelAt(int deviceIndex)
{
    for (const DeviceModel& model : kDeviceModels) {
        // Compares the stored index, not the position in the table, so a negative or unknown index
        // simply finds nothing.
        if (model.index == deviceIndex) return &model;
    }
    return nullptr;
}

int DeviceIndexForModel(const std::string& modelName)
{
    const DeviceModel* model = FindModel(modelName);
    return model != nullptr ? model->index : -1;
}

std::string ModelNameForIndex(int deviceIndex)
{
    const DeviceModel* model = ModelAt(deviceIndex);
    return model != nullptr ? model->name : std::string();
}

std::string ModelNameList(std::string_view separator)
{
    std::string text;
    for (const DeviceModel& model : kDeviceModels) {
        // The separator goes in front of every name but the first, so none trails at the end.
        if (!text.empty()) text += separator;
        text += model.name;
    }
    return text;
}

std::string VersionText(const FW_Entry& entry)
{
    return std::to_string(entry.major) + "." + std::to_string(entry.minor) + "." + std::to_string(entry.patch);
}

std::string BuiltInVersionText(const DeviceModel& model)
{
    // The model's index selects the catalogue entry, so both must keep the same numbering.
    return VersionText(BuiltInFirmware().at(static_cast<size_t>(model.index)));
}

bool PortNameBeginsWithModel(std::string_view friendlyName, std::string_view modelName)
{
    // substr stops at the end of a shorter name, which then compares unequal: "ZKS" does not match
    // "ZKS-310", but "ZKS-310 (COM3)" does.
    return !modelName.empty() && friendlyName.substr(0, modelName.size()) == modelName;
}

const DeviceModel* ModelOfPortName(std::string_view friendlyName)
{
    for (const DeviceModel& model : kDeviceModels) {
        // The first match in table order wins, which would matter if one model name began with
        // another.
        if (PortNameBeginsWithModel(friendlyName, model.name)) return &model;
    }
    return nullptr;
}

}  // namespace norvane
