#include "diagnostics/FailureReason.h"

namespace norvane {

namespace {

// The USB serial chips on common adapters, each with a driver of its own.
constexpr const char* kDriverAdvice =
    "Open Device Manager: the adapter must be listed under Ports (COM & LPT); if it is not, or shows with a "
    "warning or under Other devices, install the driver of its chip (FTDI, Silicon Labs CP210x, WCH CH340 "
    "or Prolific PL2303) and plug it in again.";

}  // namespace

std::string PortFailureFix(PortOpenFailure failure, const FailureContext& /*context*/)
{
    switch (failure) {
    case PortOpenFailure::Missing:
    case PortOpenFailure::NotASerialPort:
    case PortOpenFailure::SettingsRefused:
    case PortOpenFailure::Other:
        return kDriverAdvice;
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
