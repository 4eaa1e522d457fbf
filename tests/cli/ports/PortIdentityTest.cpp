// A port's identity: the USB vendor:product and serial number the port list
// shows, read from sysfs through the tty a path resolves to.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/ports/PortChoice.h"
#include "cli/ports/PortIdentity.h"
#include "tests/cli/CliTestHelpers.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Two adapters of one model differ in their USB serial numbers; the two
// ports of a two-port adapter only in their interface and place.
TEST(PortIdentityListTest, PortListShowsUsbIdentityWhereKnown)
{
    const std::vector<PortEntry> ports = {{"/dev/ttyUSB0", "ZKS-310 (ttyUSB0)"},
                                          {"/dev/ttyUSB1", "ZKS-310 (ttyUSB1)"},
                                          {"/dev/ttyS0", "Serial Port (ttyS0)"},
                                          {"/dev/ttyUSB2", "ZKS-310 Dual (ttyUSB2)"},
                                          {"/dev/ttyUSB3", "ZKS-310 Dual (ttyUSB3)"}};
    std::vector<PortIdentity> identities(5);
    identities[0].usbId = "0403:6001";
    identities[0].serialNumber = "A10K3B2Z";
    identities[0].interfaceNumber = "00";
    identities[0].interfaceCount = 1;
    identities[0].physicalPath = "pci-0000:00:14.0-usb-0:2:1.0-port0";
    identities[1].usbId = "0403:6001";
    identities[1].serialNumber = "A10K3B30";
    for (int i : {3, 4}) {
        identities[i].usbId = "0403:6010";
        identities[i].serialNumber = "FT4XK1";
        identities[i].interfaceNumber = i == 3 ? "00" : "01";
        identities[i].interfaceCount = 2;
        identities[i].physicalPath = std::string("pci-0000:00:14.0-usb-0:3:1.") + (i == 3 ? "0" : "1") + "-port0";
    }
    EXPECT_EQ(FormatPortList(ports, identities),
              "* ZKS-310 (ttyUSB0)       /dev/ttyUSB0  [ZKS-310]  USB 0403:6001  serial A10K3B2Z"
              "  at pci-0000:00:14.0-usb-0:2:1.0-port0\n"
              "* ZKS-310 (ttyUSB1)       /dev/ttyUSB1  [ZKS-310]  USB 0403:6001  serial A10K3B30\n"
              "  Serial Port (ttyS0)     /dev/ttyS0\n"
              "* ZKS-310 Dual (ttyUSB2)  /dev/ttyUSB2  [ZKS-310]  USB 0403:6010  serial FT4XK1  interface 00"
              "  at pci-0000:00:14.0-usb-0:3:1.0-port0\n"
              "* ZKS-310 Dual (ttyUSB3)  /dev/ttyUSB3  [ZKS-310]  USB 0403:6010  serial FT4XK1  interface 01"
              "  at pci-0000:00:14.0-usb-0:3:1.1-port0\n");
    EXPECT_EQ(PortJson(ports[0], identities[0]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyUSB0\",\"name\":\"ZKS-310 (ttyUSB0)\",\"model\":\"ZKS-310\","
              "\"usbId\":\"0403:6001\",\"serial\":\"A10K3B2Z\",\"interface\":\"00\","
              "\"physical_path\":\"pci-0000:00:14.0-usb-0:2:1.0-port0\",\"schema_version\":\"1.1\"}");
    EXPECT_EQ(PortJson(ports[2], identities[2]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyS0\",\"name\":\"Serial Port (ttyS0)\",\"model\":\"\","
              "\"usbId\":null,\"serial\":null,\"interface\":null,\"physical_path\":null,\"schema_version\":\"1.1\"}");
}

// A port path reaches its USB attributes through the tty it resolves to.
TEST(PortIdentityListTest, IdentifyPortReadsSysfsOfTheResolvedTty)
{
    TempDir sysfs;
    // ttyUSB-like node names only exist in /dev on a real machine; /dev/null
    // stands in: its sysfs entry is made up here.
    const fs::path device = sysfs.Path() / "devices" / "usb1" / "1-1";
    fs::create_directories(device / "1-1:1.0" / "null");
    std::ofstream(device / "idVendor") << "0403\n";
    std::ofstream(device / "idProduct") << "6001\n";
    std::ofstream(device / "serial") << "A10K3B2Z\n";
    fs::create_directories(sysfs.Path() / "class" / "tty" / "null");
    fs::create_directory_symlink(device / "1-1:1.0" / "null", sysfs.Path() / "class" / "tty" / "null" / "device");
    fs::create_symlink("/dev/null", sysfs.Path() / "by-id-link");

    const PortIdentity identity = IdentifyPort((sysfs.Path() / "by-id-link").string(), sysfs.Path().string());
    EXPECT_EQ(identity.tty, "/dev/null");
    EXPECT_EQ(identity.usbId, "0403:6001");
    EXPECT_EQ(identity.serialNumber, "A10K3B2Z");
    EXPECT_EQ(identity.deviceKey, IdentifyPort("/dev/null", "/nonexistent").deviceKey);
    EXPECT_NE(identity.deviceKey, IdentifyPort("/dev/zero", "/nonexistent").deviceKey);
}

}  // namespace
}  // namespace norvane
