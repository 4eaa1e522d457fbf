#include "firmware/PortModelGuard.h"

namespace norvane {

const DeviceModel* OtherModelOfPort(std::string_view friendlyName, const DeviceModel& model)
{
    const DeviceModel* named = ModelOfPortName(friendlyName);
    if (named == nullptr || named->index == model.index) return nullptr;
    return named;
}

std::string ModelMismatchQuestion(std::string_view friendlyName, const DeviceModel& portModel,
                                  const DeviceModel& model)
{
    return "The port " + std::string(friendlyName) + " is named for a " + portModel.name + ". Program it with " +
           model.name + " firmware?";
}

std::string ModelMismatchRefusal(std::string_view portText, const DeviceModel& portModel,
                                 const DeviceModel& model)
{
    return "port " + std::string(portText) + " is named for a " + portModel.name + ", not for a " + model.name +
           ": not programmed with " + model.name + " firmware";
}

std::string ModelMismatchSkipReason(const DeviceModel& portModel, const DeviceModel& model)
{
    return std::string("named for a ") + portModel.name + ", not programmed with " + model.name + " firmware";
}

}  // namespace norvane
