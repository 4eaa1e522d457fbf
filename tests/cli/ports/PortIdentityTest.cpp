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

// Two adapters of one model differ only in their USB serial numbers.
TEST(PortIdentityListTest, PortListShowsUsbIdentityWhereKnown)
{
    const std::vector<PortEntry> ports = {{"/dev/ttyUSB0", "ZKS-310 (ttyUSB0)"},
                                          {"/dev/ttyUSB1", "ZKS-310 (ttyUSB1)"},
                                          {"/dev/ttyS0", "Serial Port (ttyS0)"}};
    std::vector<PortIdentity> identities(3);
    identities[0].usbId = "0403:6001";
    identities[0].serialNumber = "A10K3B2Z";
    identities[1].usbId = "0403:6001";
    identities[1].serialNumber = "A10K3B30";
    EXPECT_EQ(FormatPortList(ports, identities),
              "* ZKS-310 (ttyUSB0)    /dev/ttyUSB0  [ZKS-310]  USB 0403:6001  serial A10K3B2Z\n"
              "* ZKS-310 (ttyUSB1)    /dev/ttyUSB1  [ZKS-310]  USB 0403:6001  serial A10K3B30\n"
              "  Serial Port (ttyS0)  /dev/ttyS0\n");
    EXPECT_EQ(PortJson(ports[0], identities[0]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyUSB0\",\"name\":\"ZKS-310 (ttyUSB0)\",\"model\":\"ZKS-310\","
              "\"usbId\":\"0403:6001\",\"serial\":\"A10K3B2Z\",\"schema_version\":\"1.0\"}");
    EXPECT_EQ(PortJson(ports[2], identities[2]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyS0\",\"name\":\"Serial Port (ttyS0)\",\"model\":\"\","
              "\"usbId\":null,\"serial\":null,\"schema_version\":\"1.0\"}");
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
