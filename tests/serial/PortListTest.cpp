// The port list over a fixture sysfs tree laid out as the kernel lays it out,
// and the extra ports from NORVANE_EXTRA_PORTS.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "serial/ExtraPorts.h"
#include "serial/SysfsPortDiscovery.h"
#include "serial/SystemSerPorts.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// A temporary sysfs tree: class/tty/<name> links into devices/..., as on a real system.
class FixtureSysfs {
public:
    FixtureSysfs()
    {
        std::string pattern = (fs::temp_directory_path() / "norvane-sysfs-XXXXXX").string();
        // mkdtemp overwrites the X characters in place, so `pattern` must be a writable string;
        // afterwards it holds the real directory name.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        // Made up front because AddTty() puts its links here, and so that a tree without ports
        // still has the directory.
        fs::create_directories(root_ / "class" / "tty");
    }
    ~FixtureSysfs()
    {
        std::error_code ignored;
        // remove_all deletes symbolic links without following them, and the error_code overload
        // keeps the destructor from throwing.
        fs::remove_all(root_, ignored);
    }

    const fs::path& Root() const { return root_; }

    void WriteFile(const fs::path& relative, const std::string& text)
    {
        // `relative` must not start with a slash: joining an absolute path would replace `root_`
        // and write outside the fixture.
        fs::create_directories((root_ / relative).parent_path());
        std::ofstream(root_ / relative) << text;
    }

    // A tty whose class directory is devices/<ttyParent>/tty/<name>; with a
    // non-empty `deviceParent`, its `device` link points there.
    fs::path AddTty(const std::string& name, const std::string& ttyParent, const std::string& deviceParent)
    {
        const fs::path ttyDir = root_ / "devices" / ttyParent / "tty" / name;
        // The directory has to exist before the links are made, since fs::relative resolves the
        // paths on disk.
        fs::create_directories(ttyDir);
        if (!deviceParent.empty()) {
            fs::create_directories(root_ / "devices" / deviceParent);
            // The target is relative to the directory that holds the link. When both parents are
            // the same, as in the helpers below, it comes out as "../..".
            fs::create_directory_symlink(fs::relative(root_ / "devices" / deviceParent, ttyDir), ttyDir / "device");
        }
        // For "tty0" under "virtual" the link reads ../../devices/virtual/tty/tty0. Adding the
        // same name twice throws, because the link already exists.
        fs::create_directory_symlink(fs::relative(ttyDir, root_ / "class" / "tty"), root_ / "class" / "tty" / name);
        return ttyDir;
    }

    // A USB device with an ACM interface (ttyACMn hangs off the interface).
    void AddAcm(const std::string& name, const std::string& usbDevice, const std::string& product)
    {
        const std::string device = "pci0000:00/0000:00:14.0/usb1/" + usbDevice;
        // "1-2" gives the interface directory 1-2/1-2:1.0. The `device` link points at the
        // interface while the vendor and product files lie one level up, so discovery has to climb
        // to find them.
        const std::string interface = device + "/" + usbDevice + ":1.0";
        AddTty(name, interface, interface);
        WriteFile(fs::path("devices") / device / "idVendor", "0483\n");
        // An empty `product` leaves the file out altogether, as for a device without a product
        // string, instead of writing an empty one.
        if (!product.empty()) {
            WriteFile(fs::path("devices") / device / "product", product + "\n");
        }
    }

    // A USB serial converter (ttyUSBn hangs off a usb-serial port device).
    void AddUsbSerial(const std::string& name, const std::string& usbDevice, const std::string& product)
    {
        const std::string device = "pci0000:00/0000:00:14.0/usb1/" + usbDevice;
        // One level deeper than for ACM: "1-4" and "ttyUSB10" give 1-4/1-4:1.0/ttyUSB10, so the
        // product text is two levels above the `device` link's target.
        const std::string port = device + "/" + usbDevice + ":1.0/" + name;
        AddTty(name, port, port);
        WriteFile(fs::path("devices") / device / "idVendor", "0403\n");
        if (!product.empty()) {
            WriteFile(fs::path("devices") / device / "product", product + "\n");
        }
    }

    // An 8250 UART: `type` 4 (16550A) when present, 0 (unknown) for a phantom port.
    void AddUart(const std::string& name, const std::string& parent, const std::string& type)
    {
        const fs::path ttyDir = AddTty(name, parent, parent);
        // Written next to the `device` link in the tty's own directory, not in the parent device.
        std::ofstream(ttyDir / "type") << type << "\n";
    }

private:
    fs::path root_;
};

// Reads the list back through the index calls, so that one comparison checks paths, names, order
// and count.
std::vector<PortEntry> Listed(const SystemSerPorts& ports)
{
    std::vector<PortEntry> entries;
    for (int32_t i = 0; i < ports.Count(); ++i) {
        entries.push_back({ports.PortPath(i), ports.FriendlyName(i)});
    }
    return entries;
}

class PortListTest : public testing::Test {
protected:
    // A value inherited from the environment would add ports to each list. It is cleared again
    // afterwards, so a test that stops early cannot pass its ports on to the next.
    void SetUp() override { unsetenv(kExtraPortsVariable); }
    void TearDown() override { unsetenv(kExtraPortsVariable); }

    // Fill the tree and set the variable first; what changes later shows only after Refresh().
    SystemSerPorts MakePorts() { return SystemSerPorts(std::make_unique<SysfsPortDiscovery>(sysfs.Root().string())); }

    // The machine this fixture stands for: two USB devices of the same model,
    // a converter with and one without a product string (under a root hub that
    // has one), a real and a phantom on-board UART, and a virtual console.
    void PopulateTypicalMachine()
    {
        // The root hub above the USB devices names itself too; a port never takes its name.
        sysfs.WriteFile("devices/pci0000:00/0000:00:14.0/usb1/idVendor", "1d6b\n");
        sysfs.WriteFile("devices/pci0000:00/0000:00:14.0/usb1/product", "xHCI Host Controller\n");
        // ttyACM1 is added before ttyACM0 and ttyUSB10 before ttyUSB2, so the expected order can
        // come only from sorting.
        sysfs.AddAcm("ttyACM1", "1-2", "ZKS-310");
        sysfs.AddAcm("ttyACM0", "1-1", "ZKS-310");
        sysfs.AddUsbSerial("ttyUSB10", "1-4", "FT232R USB UART");
        sysfs.AddUsbSerial("ttyUSB2", "1-3", "");
        sysfs.AddUart("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "4");
        sysfs.AddUart("ttyS1", "platform/serial8250/serial8250:0/serial8250:0.1", "0");
        // Without a `device` link there is no hardware behind the tty, which is what keeps it off
        // the list.
        sysfs.AddTty("tty0", "virtual", "");
    }

    FixtureSysfs sysfs;
};

TEST_F(PortListTest, ListsHardwarePortsWithFriendlyNamesAndSkipsPhantomsAndVirtualTerminals)
{
    PopulateTypicalMachine();
    SystemSerPorts ports = MakePorts();
    // ttyUSB2 has no product string and gets the generic name, not the root hub's "xHCI Host
    // Controller". It also sorts before ttyUSB10, because the numbers compare by value. ttyS1
    // (type 0) and tty0 are left out.
    const std::vector<PortEntry> expected = {
        {"/dev/ttyACM0", "ZKS-310 (ttyACM0)"},
        {"/dev/ttyACM1", "ZKS-310 (ttyACM1)"},
        {"/dev/ttyS0", "Serial Port (ttyS0)"},
        {"/dev/ttyUSB2", "USB Serial Port (ttyUSB2)"},
        {"/dev/ttyUSB10", "FT232R USB UART (ttyUSB10)"},
    };
    EXPECT_EQ(Listed(ports), expected);
}

TEST_F(PortListTest, IndexOutsideTheListGivesEmptyTexts)
{
    PopulateTypicalMachine();
    SystemSerPorts ports = MakePorts();
    // Count() is the first index past the end; the two extremes would show index arithmetic that
    // overflows.
    for (int32_t index : {-1, ports.Count(), INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(ports.PortPath(index), "") << index;
        EXPECT_EQ(ports.FriendlyName(index), "") << index;
    }
}

TEST_F(PortListTest, NoPortsGivesAnEmptyList)
{
    sysfs.AddTty("tty0", "virtual", "");
    SystemSerPorts ports = MakePorts();
    EXPECT_EQ(ports.Count(), 0);
    EXPECT_EQ(ports.PortPath(0), "");
    EXPECT_EQ(ports.FriendlyName(0), "");

    // A root that does not exist gives an empty list too, not an exception.
    SystemSerPorts missingRoot(std::make_unique<SysfsPortDiscovery>((sysfs.Root() / "absent").string()));
    EXPECT_EQ(missingRoot.Count(), 0);
}

TEST_F(PortListTest, PortPluggedInLaterAppearsOnlyAfterRefresh)
{
    sysfs.AddAcm("ttyACM0", "1-1", "ZKS-310");
    SystemSerPorts ports = MakePorts();
    ASSERT_EQ(ports.Count(), 1);
    // A different model from the first, so the name checked below proves which port was added.
    sysfs.AddAcm("ttyACM1", "1-2", "ZKM-420");
    EXPECT_EQ(ports.Count(), 1);
    ports.Refresh();
    ASSERT_EQ(ports.Count(), 2);
    EXPECT_EQ(ports.FriendlyName(1), "ZKM-420 (ttyACM1)");
}

TEST_F(PortListTest, DeviceSuppliedProductTextIsCleanedAndBounded)
{
    // The control character turns into a space and the blanks at both ends are trimmed, which
    // leaves "ZKS -310".
    sysfs.AddAcm("ttyACM0", "1-1", std::string("  ZKS\x01-310\t  "));
    sysfs.AddAcm("ttyACM1", "1-2", std::string(300, 'P'));
    SystemSerPorts ports = MakePorts();
    ASSERT_EQ(ports.Count(), 2);
    EXPECT_EQ(ports.FriendlyName(0), "ZKS -310 (ttyACM0)");
    // The limit of 128 applies to the product text alone; the tty name is appended whole, so the
    // total may reach 138.
    EXPECT_LE(ports.FriendlyName(1).size(), 128u + std::string(" (ttyACM1)").size());
}

TEST_F(PortListTest, ExtraPortsComeAfterTheSystemsKeepingDuplicates)
{
    sysfs.AddAcm("ttyACM0", "1-1", "ZKS-310");
    // The last entry repeats a port the system already lists and has no name. It is kept as a
    // second entry, with its path as the label.
    setenv(kExtraPortsVariable, "/dev/pts/7=ZKS-310 (simulated);/dev/pts/8=ZKS-310 (simulated);/dev/ttyACM0", 1);
    SystemSerPorts ports = MakePorts();
    const std::vector<PortEntry> expected = {
        {"/dev/ttyACM0", "ZKS-310 (ttyACM0)"},
        {"/dev/pts/7", "ZKS-310 (simulated)"},
        {"/dev/pts/8", "ZKS-310 (simulated)"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
    };
    EXPECT_EQ(Listed(ports), expected);

    unsetenv(kExtraPortsVariable);
    // The variable is read again on each refresh, so only the system's own port is left.
    ports.Refresh();
    EXPECT_EQ(ports.Count(), 1);
}

struct ExtraPortsCase {
    const char* text;
    std::vector<PortEntry> ports;
};

void PrintTo(const ExtraPortsCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParseExtraPortsTest : public testing::TestWithParam<ExtraPortsCase> {};

TEST_P(ParseExtraPortsTest, ParsesEntriesAndSkipsMalformedOnes)
{
    EXPECT_EQ(ParseExtraPorts(GetParam().text), GetParam().ports);
}

// Entries are split at ";" and then at the first "=", with blanks trimmed: " /tmp/ttyV0 = Virtual
// = A " gives the path "/tmp/ttyV0" and the name "Virtual = A". An entry without a path is
// dropped; one without a name uses its path as the name.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseExtraPortsTest,
    testing::Values(ExtraPortsCase{"", {}},
                    ExtraPortsCase{"/dev/pts/3", {{"/dev/pts/3", "/dev/pts/3"}}},
                    ExtraPortsCase{"/dev/pts/3=ZKS-310 Sim", {{"/dev/pts/3", "ZKS-310 Sim"}}},
                    ExtraPortsCase{"/dev/pts/3=", {{"/dev/pts/3", "/dev/pts/3"}}},
                    ExtraPortsCase{"=name;;  ; =;/dev/pts/4", {{"/dev/pts/4", "/dev/pts/4"}}},
                    ExtraPortsCase{" /tmp/ttyV0 = Virtual = A ;/tmp/ttyV1;",
                                   {{"/tmp/ttyV0", "Virtual = A"}, {"/tmp/ttyV1", "/tmp/ttyV1"}}}));

TEST(PortNameOrderTest, NumbersCompareByValue)
{
    // As plain text "ttyS10" would come first, since "1" sorts before "2".
    EXPECT_TRUE(PortNameLess("ttyS2", "ttyS10"));
    EXPECT_FALSE(PortNameLess("ttyS10", "ttyS2"));
    // The letters differ before any number is reached, so the 9 and the 0 play no part.
    EXPECT_TRUE(PortNameLess("ttyACM9", "ttyS0"));
    EXPECT_TRUE(PortNameLess("ttyUSB1", "ttyUSB1a"));
    // Sorting needs a strict order: a name must not be less than itself.
    EXPECT_FALSE(PortNameLess("ttyS1", "ttyS1"));
}

}  // namespace
}  // namespace norvane
