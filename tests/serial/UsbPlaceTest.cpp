// The port list, the USB identity and the place on the USB tree over sysfs
// trees laid out like real adapters (tests/serial/fixtures: each file says
// which published chain or dump it follows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/SysfsPortDiscovery.h"
#include "serial/SysfsUsbPlace.h"
#include "tests/support/SysfsFixture.h"

namespace norvane {
namespace {

struct PlaceCase {
    const char* fixture;
    const char* tty;
    const char* friendlyName;
    // Vendor and product ID in hex, joined by a colon.
    const char* usbId;
    // Empty when the adapter reports no serial number.
    const char* serial;
    const char* interfaceNumber;
    // Interfaces of the whole USB device, not of this tty: both ports of the two-port adapter
    // expect 2.
    int interfaceCount;
    const char* physicalPath;  // as udev's /dev/serial/by-path link names it
};

// In "pci-0000:00:14.0-usb-0:6.4.3:1.1-port0" the parts are the host controller, the chain of hub
// ports 6, 4, 3, then configuration 1 with interface 1, and the port on that interface. The ttyACM
// rows have no port suffix. The two CP2102 rows share ID and serial number, so only the path tells
// them apart.
const PlaceCase kPlaceCases[] = {
    {"ftdi-ft232r-behind-hub", "ttyUSB0", "FT232R USB UART (ttyUSB0)", "0403:6001", "AB6BZJJJ", "00", 1,
     "platform-fe9c0000.xhci-usb-0:1.2:1.0-port0"},
    {"ftdi-ft2232-two-port", "ttyUSB0", "Dual RS232 (ttyUSB0)", "0403:6010", "", "00", 2,
     "pci-0000:00:14.0-usb-0:6.4.3:1.0-port0"},
    {"ftdi-ft2232-two-port", "ttyUSB1", "Dual RS232 (ttyUSB1)", "0403:6010", "", "01", 2,
     "pci-0000:00:14.0-usb-0:6.4.3:1.1-port0"},
    {"cp2102-pair-behind-hubs", "ttyUSB5", "CP2102 USB to UART Bridge Controller (ttyUSB5)", "10c4:ea60", "0001",
     "00", 1, "platform-20980000.usb-usb-0:1.2.3.4:1.0-port0"},
    {"cp2102-pair-behind-hubs", "ttyUSB6", "CP2102 USB to UART Bridge Controller (ttyUSB6)", "10c4:ea60", "0001",
     "00", 1, "platform-20980000.usb-usb-0:1.2.4.2:1.0-port0"},
    {"cdc-acm", "ttyACM0", "Black Magic Probe (ttyACM0)", "1d50:6018", "7BB180B4", "00", 5,
     "pci-0000:00:1a.1-usb-0:1:1.0"},
    // No product string: named as a USB port, never after the hub above it.
    {"cdc-acm", "ttyACM1", "USB Serial Port (ttyACM1)", "03eb:2111", "", "01", 4, "pci-0000:00:1d.0-usb-0:2.1:1.1"},
};

class UsbPlaceTest : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(UsbPlaceTest, ListsNamesAndPlacesThePortAsUdevWould)
{
    const PlaceCase& c = GetParam();
    test::SysfsFixture sysfs;
    sysfs.Load(test::SysfsFixtureDir() + "/" + c.fixture + ".sysfs");

    SysfsPortDiscovery discovery(sysfs.Root());
    // Without this flag a port missing from the list would skip the name check and the test would
    // still pass.
    bool listed = false;
    for (const PortEntry& port : discovery.Enumerate()) {
        if (port.Path == std::string("/dev/") + c.tty) {
            listed = true;
            EXPECT_EQ(port.FriendlyName, c.friendlyName);
        }
    }
    EXPECT_TRUE(listed) << c.tty;

    // Takes the bare tty name, while the entries above carry the full /dev path.
    const UsbPortIdentity identity = ReadUsbIdentity(sysfs.Root(), c.tty);
    EXPECT_EQ(identity.vendorProduct, c.usbId);
    EXPECT_EQ(identity.serialNumber, c.serial);
    EXPECT_EQ(identity.interfaceNumber, c.interfaceNumber);
    EXPECT_EQ(identity.interfaceCount, c.interfaceCount);
    EXPECT_EQ(identity.physicalPath, c.physicalPath);
}

INSTANTIATE_TEST_SUITE_P(RealAdapters, UsbPlaceTest, ::testing::ValuesIn(kPlaceCases),
                         [](const ::testing::TestParamInfo<PlaceCase>& info) {
                             // The fixture alone would not be unique, since several appear with
                             // two ttys.
                             std::string name = std::string(info.param.fixture) + "_" + info.param.tty;
                             for (char& ch : name) {
                                 // Test names may not contain hyphens: "cdc-acm" with ttyACM0
                                 // becomes "cdc_acm_ttyACM0". The cast matters because isalnum is
                                 // undefined for negative char values.
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

TEST(UsbPlace, IsEmptyOffUsbAndForNamesThatAreNoPlainFileName)
{
    test::SysfsFixture sysfs;
    // ttyS0 exists here and has a device, so its empty path comes from having no USB device above
    // it and not from a missing entry.
    sysfs.LoadText("device devices/pnp0/00:05/00:05:0/00:05:0.0\n"
                   "tty ttyS0 devices/pnp0/00:05/00:05:0/00:05:0.0\n"
                   "attr type 4\n");
    EXPECT_EQ(ReadUsbPortPlace(sysfs.Root(), "ttyS0").physicalPath, "");
    // The first four are not plain file names; "../ttyS0", joined to a directory, would lead out
    // of it. ttyNONE is well formed but absent from the tree.
    for (const char* name : {"", ".", "..", "../ttyS0", "ttyNONE"}) {
        EXPECT_EQ(ReadUsbPortPlace(sysfs.Root(), name).physicalPath, "") << name;
    }
}

TEST(UsbPlace, TwoPortsOfOneAdapterShareEverythingButTheInterfaceAndPlace)
{
    test::SysfsFixture sysfs;
    sysfs.Load(test::SysfsFixtureDir() + "/ftdi-ft2232-two-port.sysfs");
    const UsbPortIdentity first = ReadUsbIdentity(sysfs.Root(), "ttyUSB0");
    const UsbPortIdentity second = ReadUsbIdentity(sysfs.Root(), "ttyUSB1");
    EXPECT_EQ(first.vendorProduct, second.vendorProduct);
    // The table above expects no serial number for this adapter, so two empty strings are compared
    // here.
    EXPECT_EQ(first.serialNumber, second.serialNumber);
    EXPECT_NE(first.interfaceNumber, second.interfaceNumber);
    // The paths differ in the interface part, 1.0 against 1.1, which is what keeps the two ports
    // distinguishable.
    EXPECT_NE(first.physicalPath, second.physicalPath);
}

}  // namespace
}  // namespace norvane
