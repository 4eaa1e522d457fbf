#include "diagnostics/DeviceGroup.h"
#include "diagnostics/FailureReason.h"
#include "diagnostics/PortHolders.h"

namespace norvane {

namespace {

// Where the man page says more about ports that do not open.
constexpr const char* kManSection = "man norvane-flash, section DIAGNOSTICS";

std::string BusyFix(const FailureContext& context)
{
    const std::string shown = context.portText.empty() ? context.portPath : context.portText;
    const std::string advice = BusyPortAdvice(context.portPath, shown, context.procRoot, context.ownPid);
    return advice.empty() ? "Close the program that uses it and try again." : advice;
}

}  // namespace

std::string PortFailureFix(PortOpenFailure failure, const FailureContext& context)
{
    switch (failure) {
    case PortOpenFailure::Missing:
        return "Check that the adapter is plugged in, then choose its port again (" + std::string(kManSection) + ").";
    case PortOpenFailure::Busy:
        return BusyFix(context);
    case PortOpenFailure::Permission: {
        const std::string group = DeviceOwningGroup(context.portPath);
        if (group.empty()) {
            return "Add your user to the group that owns the device, then log in again (" + std::string(kManSection) +
                   ").";
        }
        return "The device belongs to the group '" + group + "': sudo usermod -aG " + group +
               " $USER, then log in again (" + kManSection + ").";
    }
    case PortOpenFailure::NotASerialPort:
    case PortOpenFailure::SettingsRefused:
    case PortOpenFailure::Other:
        return "Choose the device's serial port (" + std::string(kManSection) + ").";
    default:
        return {};
    }
}

}  // namespace norvane
