#pragma once

#include <string>
#include <string_view>

#include "firmware/DeviceModels.h"

namespace norvane {

// The guard against writing one model's firmware to the other model's port.
// The device cannot be asked what it is, but a port's friendly name that
// begins with a model name says which model it serves (the rule the window
// pre-selects by): such a port is never programmed with another model's
// firmware unless the user says so. A name that names no model says nothing.

// The model `friendlyName` is named for when that is not `model`; null when
// the name names no model or names `model`.
const DeviceModel* OtherModelOfPort(std::string_view friendlyName, const DeviceModel& model);

// The window's question, asked before a run on such a port:
// "The port ZKM-420 (ttyUSB0) is named for a ZKM-420. Program it with
// ZKS-310 firmware?"
std::string ModelMismatchQuestion(std::string_view friendlyName, const DeviceModel& portModel,
                                  const DeviceModel& model);

// The terminal's refusal, one line: "port /dev/ttyUSB0 (ZKM-420 (ttyUSB0)) is
// named for a ZKM-420, not for a ZKS-310: not programmed with ZKS-310
// firmware". `portText` is the port as the user should read it.
std::string ModelMismatchRefusal(std::string_view portText, const DeviceModel& portModel,
                                 const DeviceModel& model);

// Why a station or --all leaves such a port alone, short enough for a slot's
// line: "named for a ZKM-420, not programmed with ZKS-310 firmware".
std::string ModelMismatchSkipReason(const DeviceModel& portModel, const DeviceModel& model);

}  // namespace norvane
