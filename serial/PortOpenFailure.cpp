/*
 * Turns an open failure into a fixed lower-case phrase that fits inside a longer sentence. The
 * result points to a string literal, so it stays valid and must not be freed.
 */
#include "serial/PortBackend.h"

namespace norvane {

const char* DescribePortOpenFailure(PortOpenFailure failure)
{
    switch (failure) {
    case PortOpenFailure::None:
        return "no error";
    case PortOpenFailure::EmptyPath:
        return "no port was given";
    case PortOpenFailure::Missing:
        return "the port does not exist or the device is not connected";
    case PortOpenFailure::Busy:
        return "the port is held by another program";
    case PortOpenFailure::Permission:
        return "no permission to use the port (on Linux, join the group that owns the device, "
               "then log in again)";
    case PortOpenFailure::NotASerialPort:
        return "the path is not a serial port";
    case PortOpenFailure::SettingsRefused:
        return "the port refused the line settings";
    case PortOpenFailure::Unreachable:
        return "the port server could not be reached";
    // Shares the general text below with values outside the enumeration. Having no default label
    // lets compilers warn about an unhandled enumerator.
    case PortOpenFailure::Other:
        break;
    }
    return "the port could not be opened";
}

}  // namespace norvane
