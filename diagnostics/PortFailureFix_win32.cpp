#include "diagnostics/FailureReason.h"
#include "diagnostics/UsbSerialDrivers_win32.h"

namespace norvane {

std::string PortFailureFix(PortOpenFailure failure, const FailureContext& /*context*/)
{
    switch (failure) {
    case PortOpenFailure::Missing:
    case PortOpenFailure::NotASerialPort:
    case PortOpenFailure::SettingsRefused:
    case PortOpenFailure::Other:
        return kUsbSerialDriverAdvice;
    case PortOpenFailure::Busy:
        // Windows does not say who holds a COM port.
        return "Close the program that uses it (another updater, a terminal program such as PuTTY) and try again.";
    case PortOpenFailure::Permission:
        return "Close the program that uses it and try again.";
    default:
        return {};
    }
}

}  // namespace norvane
