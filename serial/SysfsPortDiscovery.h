#pragma once

#include <string>
#include <vector>

#include "serial/PortDiscovery.h"

namespace norvane {

// Linux enumeration over a sysfs tree (normally kSystemSysfsRoot; tests pass
// a fixture).
//
// A tty under <root>/class/tty is listed when it belongs to hardware:
//  - it has a `device` link (virtual consoles, pseudo-terminals and the like
//    have none), and
//  - its `type` attribute, where present, is not 0 (PORT_UNKNOWN). The 8250
//    driver registers ttyS0..ttySn whether or not a UART answers; the absent
//    ones have a `device` link (to the serial8250 platform device or a
//    serial-base port) but type 0, and opening them fails.
// USB serial (ttyUSB), ACM (ttyACM) and platform UARTs (ttyS, ttyAMA, ...)
// with a known type pass.
//
// Path: "/dev/<name>". Friendly name: "<product> (<name>)" from the nearest
// `product` attribute up the device tree, looking no further than the port's
// own USB device (hubs and host controllers above it name themselves), else
// "USB Serial Port (<name>)" for a port on USB, else "Serial Port (<name>)".
//
// sysfs lists directories in no meaningful order, so ports come by name with
// digit runs compared as numbers (ttyS2 before ttyS10), the order a user
// sees in /dev.
class SysfsPortDiscovery final : public PortDiscovery {
public:
    explicit SysfsPortDiscovery(std::string sysfsRoot);
    std::vector<PortEntry> Enumerate() override;

private:
    std::string root_;
};

// What tells one USB adapter from its neighbours of the same model.
struct UsbPortIdentity {
    std::string vendorProduct;  // "0403:6001" from idVendor and idProduct; empty when not on USB
    std::string serialNumber;   // the device's serial string; empty when it has none
    // Two ports of one adapter share the fields above; these tell them apart.
    std::string interfaceNumber;  // "00", "01": the port's USB interface; empty when unknown
    int interfaceCount = 0;       // the adapter's interfaces; 0 when unknown
    std::string physicalPath;     // the by-path name of its USB place (SysfsUsbPlace.h); empty off USB
};

// The USB identity of the tty `ttyName` ("ttyUSB0") under a sysfs tree: the
// attributes of the port's own USB device (the nearest one up the device
// tree), its interface and its place on the USB tree. Empty fields where sysfs has nothing, for a name that is not a
// plain file name, and for a tty that is not on USB.
UsbPortIdentity ReadUsbIdentity(const std::string& sysfsRoot, const std::string& ttyName);

// Orders tty names with runs of digits compared by value.
bool PortNameLess(const std::string& left, const std::string& right);

}  // namespace norvane
