// Who holds a port, and which serial-grabbing services are present, read
// from a fixture proc tree and root; one check against the real /proc.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "diagnostics/PortHolders.h"
#include "diagnostics/SerialGrabbers.h"
#include "tests/support/FakeSystemTree.h"

namespace norvane {
namespace {

using test::FakeSystemTree;

std::vector<int> Pids(const PortHolderScan& scan)
{
    std::vector<int> pids;
    for (const PortHolder& holder : scan.holders) pids.push_back(holder.pid);
    return pids;
}

class PortHoldersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_ = tree_.AddDevice("ttyUSB7");
        link_ = tree_.AddDeviceLink("zks310", "ttyUSB7");
        other_ = tree_.AddDevice("ttyUSB8");
        tree_.AddProcess(412, "minicom", {"/dev/pts/1", "/dev/pts/1", "/dev/pts/1", device_});
        tree_.AddProcess(77, "bash", {"/dev/pts/1", other_});
        tree_.AddProcess(1300, "screen", {device_});
        tree_.AddProcess(9000, "norvane-flash", {device_});
    }

    FakeSystemTree tree_;
    std::string device_;
    std::string link_;
    std::string other_;
};

TEST_F(PortHoldersTest, FindsEveryProcessWithTheDeviceOpenInPidOrder)
{
    const PortHolderScan scan = FindPortHolders(device_, tree_.ProcRoot(), 9000);
    EXPECT_EQ(Pids(scan), (std::vector<int>{412, 1300}));
    ASSERT_EQ(scan.holders.size(), 2u);
    EXPECT_EQ(scan.holders[0].name, "minicom");
    EXPECT_EQ(scan.holders[1].name, "screen");
    EXPECT_EQ(scan.hiddenProcesses, 0);
    // Not leaving anyone out names our own process too.
    EXPECT_EQ(Pids(FindPortHolders(device_, tree_.ProcRoot(), 0)), (std::vector<int>{412, 1300, 9000}));
}

TEST_F(PortHoldersTest, ASymlinkToTheDeviceFindsTheHoldersOfTheDevice)
{
    // The kernel names the device itself in the fd links, never the udev symlink.
    EXPECT_EQ(Pids(FindPortHolders(link_, tree_.ProcRoot(), 9000)), (std::vector<int>{412, 1300}));
    EXPECT_EQ(Pids(FindPortHolders(other_, tree_.ProcRoot(), 9000)), (std::vector<int>{77}));
    EXPECT_TRUE(FindPortHolders(tree_.AddDevice("ttyACM0"), tree_.ProcRoot(), 9000).holders.empty());
}

TEST_F(PortHoldersTest, CountsProcessesWhoseFilesAreHidden)
{
    tree_.AddHiddenProcess(500, "cu");
    tree_.AddHiddenProcess(501, "sshd");
    const PortHolderScan scan = FindPortHolders(other_, tree_.ProcRoot(), 9000);
    EXPECT_EQ(Pids(scan), (std::vector<int>{77}));
    EXPECT_EQ(scan.hiddenProcesses, 2);
}

TEST_F(PortHoldersTest, ProcessNamesReachTheTerminalWithoutControlCharacters)
{
    tree_.AddProcess(600, "\x1b]0;owned\x07tool", {device_});
    tree_.AddProcess(601, std::string(300, 'x'), {device_});
    const PortHolderScan scan = FindPortHolders(device_, tree_.ProcRoot(), 9000);
    ASSERT_EQ(Pids(scan), (std::vector<int>{412, 600, 601, 1300}));
    EXPECT_EQ(scan.holders[1].name, " ]0;owned tool");
    EXPECT_EQ(scan.holders[2].name, std::string(64, 'x'));
}

TEST_F(PortHoldersTest, NothingToFindWithoutAProcTreeOrAPath)
{
    EXPECT_TRUE(FindPortHolders(device_, tree_.FsRoot() + "/no-proc", 0).holders.empty());
    EXPECT_TRUE(FindPortHolders("", tree_.ProcRoot(), 0).holders.empty());
}

// The real /proc: a pseudo-terminal this test holds is found, under our own PID.
TEST(PortHoldersSystemTest, FindsThisProcessHoldingAPseudoTerminal)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slavePath = ptsname(master);
    const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);

    std::string ownName;
    std::getline(std::ifstream("/proc/self/comm"), ownName);
    const PortHolderScan scan = FindPortHolders(slavePath, "/proc", 0);
    const std::vector<int> pids = Pids(scan);
    const auto self = std::find(pids.begin(), pids.end(), CurrentProcessId());
    ASSERT_NE(self, pids.end());
    EXPECT_EQ(scan.holders[static_cast<size_t>(self - pids.begin())].name, ownName);
    EXPECT_TRUE(Pids(FindPortHolders(slavePath, "/proc", CurrentProcessId())).empty());

    close(slave);
    EXPECT_TRUE(FindPortHolders(slavePath, "/proc", 0).holders.empty());
    close(master);
}

// A file open elsewhere is never followed to compare device numbers: on a
// stalled network or FUSE mount that would hold the scan (and the run's
// result) for good. Shown with a node of a device (/dev/zero) outside /dev,
// held open by this test: once followed it would count; now it does not, and
// holding the device under its own name still does.
TEST(PortHoldersSystemTest, OpenFilesOutsideDevAreNeverFollowed)
{
    if (geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    const std::string device = "/dev/zero";
    struct stat info {};
    ASSERT_EQ(stat(device.c_str(), &info), 0);
    char dir[] = "/tmp/norvane-holders-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string alias = std::string(dir) + "/alias";
    ASSERT_EQ(mknod(alias.c_str(), S_IFCHR | 0600, info.st_rdev), 0);
    const int viaAlias = open(alias.c_str(), O_RDONLY);
    ASSERT_GE(viaAlias, 0);

    auto heldByUs = [&device] {
        const std::vector<int> pids = Pids(FindPortHolders(device, "/proc", 0));
        return std::find(pids.begin(), pids.end(), CurrentProcessId()) != pids.end();
    };
    EXPECT_FALSE(heldByUs());
    const int direct = open(device.c_str(), O_RDONLY);
    ASSERT_GE(direct, 0);
    EXPECT_TRUE(heldByUs());

    close(direct);
    close(viaAlias);
    unlink(alias.c_str());
    rmdir(dir);
}

// Every terminal program holds the pseudo-terminal multiplexer: no list.
TEST(PortHoldersSystemTest, NobodyIsNamedAsHoldingThePtyMultiplexer)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    EXPECT_TRUE(FindPortHolders("/dev/ptmx", "/proc", 0).holders.empty());
    close(master);
}

struct GrabberCase {
    const char* name;
    std::vector<std::string> processes;
    std::vector<std::string> rootFiles;
    std::vector<SerialGrabber> expected;
};

class SerialGrabbersTest : public ::testing::TestWithParam<GrabberCase> {};

TEST_P(SerialGrabbersTest, FindsRunningOrInstalledServices)
{
    FakeSystemTree tree;
    int pid = 100;
    for (const std::string& process : GetParam().processes) tree.AddProcess(pid++, process, {});
    for (const std::string& file : GetParam().rootFiles) tree.AddRootEntry(file);
    EXPECT_EQ(FindSerialGrabbers(tree.ProcRoot(), tree.FsRoot()), GetParam().expected);
}

const GrabberCase kGrabberCases[] = {
    {"None", {"bash", "minicom"}, {"usr/bin/minicom"}, {}},
    {"BrlttyRunning", {"bash", "brltty"}, {}, {SerialGrabber::Brltty}},
    {"BrlttyInstalled", {}, {"usr/bin/brltty"}, {SerialGrabber::Brltty}},
    {"ModemManagerRunning", {"ModemManager"}, {}, {SerialGrabber::ModemManager}},
    {"ModemManagerInstalled", {}, {"usr/sbin/ModemManager"}, {SerialGrabber::ModemManager}},
    {"Both", {"ModemManager"}, {"bin/brltty"}, {SerialGrabber::Brltty, SerialGrabber::ModemManager}},
    // Only the exact names count: a folder or a look-alike process is not the service.
    {"LookAlikes", {"brltty-ctb", "modemmanager"}, {"usr/sbin/ModemManager/"}, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SerialGrabbersTest, ::testing::ValuesIn(kGrabberCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
