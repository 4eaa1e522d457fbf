#pragma once

#include <string>

namespace norvane {

// Where a tty hangs on the USB tree, named the way udev names its
// /dev/serial/by-path link ("pci-0000:00:14.0-usb-0:6.4.3:1.0-port0";
// ttyACM ports have no "-portN"). Built from sysfs alone, so the name is the
// same where no udev daemon runs (containers, minimal systems), and it stays
// with the physical socket however the kernel numbers the tty.
struct UsbPortPlace {
    std::string physicalPath;     // empty when the tty is not on USB or sysfs says too little
    std::string interfaceNumber;  // the USB interface, "00", "01"...; empty when unknown
    int interfaceCount = 0;       // interfaces of the adapter (bNumInterfaces); 0 when unknown
};

// The place of `ttyName` ("ttyUSB0") under the sysfs tree at `sysfsRoot`.
// Never throws; empty fields where sysfs has nothing.
UsbPortPlace ReadUsbPortPlace(const std::string& sysfsRoot, const std::string& ttyName);

}  // namespace norvane
