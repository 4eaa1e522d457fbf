// The lines norvane-flash adds on stderr when a port fails, read from a
// fixture system (proc tree, root with or without udev).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/ports/PortHints.h"
#include "diagnostics/PortHolders.h"
#include "tests/support/FakeSystemTree.h"

namespace norvane {
namespace {

using test::FakeSystemTree;

// The PID under which the fixture lists the tool itself.
constexpr int kOwnPid = 4242;

// Used for failure messages, where a vector of hints is easier to read one per line.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Counts only lines that start with "Hint: ", the form of the brltty and ModemManager advice.
// Lines such as "Held by PID 1234 ..." lack the prefix and do not count.
int HintLines(const std::vector<std::string>& lines)
{
    int count = 0;
    for (const std::string& line : lines) count += line.rfind("Hint: ", 0) == 0 ? 1 : 0;
    return count;
}

// Gives each test a fresh system with one port. Tests add processes or files to the tree and ask
// for hints again; the trees are read anew on each call, so one test can compare before and after.
class PortHintsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        port_ = tree_.AddDevice("ttyUSB0");
        sources_.procRoot = tree_.ProcRoot();
        sources_.fsRoot = tree_.FsRoot();
        sources_.ownPid = kOwnPid;
        // The tool holds the port open itself, as in a real run. The expected hints never name it,
        // which checks that ownPid is left out of the holders.
        tree_.AddProcess(kOwnPid, "norvane-flash", {port_});
    }

    std::vector<std::string> Hints(PortTrouble trouble, PortOpenFailure failure)
    {
        return PortTroubleHints(trouble, failure, port_, sources_);
    }

    FakeSystemTree tree_;
    HintSources sources_;
    std::string port_;
};

// The holders of a busy port are named in the reason line (FailureReason),
// which the window shows too; the hints do not repeat them.
TEST_F(PortHintsTest, BusyPortNamesTheProcessesHoldingIt)
{
    const auto advice = [this] { return BusyPortAdvice(port_, port_, sources_.procRoot, kOwnPid); };
    EXPECT_EQ(advice(), "");
    tree_.AddProcess(1234, "minicom", {"/dev/pts/0", port_});
    EXPECT_EQ(advice(), "Held by PID 1234 (minicom); close that program and try again.");
    EXPECT_TRUE(Hints(PortTrouble::NotOpened, PortOpenFailure::Busy).empty());

    tree_.AddProcess(1300, "screen", {port_});
    EXPECT_EQ(advice(), "Held by PID 1234 (minicom), PID 1300 (screen); close those programs and try again.");
}

TEST_F(PortHintsTest, BusyPortHeldOutOfSightPointsToFuser)
{
    tree_.AddHiddenProcess(999, "cu");
    EXPECT_EQ(BusyPortAdvice(port_, port_, sources_.procRoot, kOwnPid),
              "The program holding it is not visible to this user (another user's process); 'sudo fuser -v " + port_ +
                  "' names it.");
}

TEST_F(PortHintsTest, SilentDeviceNamesOtherProgramsWithThePortOpen)
{
    // With only the tool itself on the port, silence gives no hint.
    EXPECT_TRUE(Hints(PortTrouble::DeviceSilent, PortOpenFailure::None).empty());
    tree_.AddProcess(1234, "minicom", {port_});
    EXPECT_EQ(Hints(PortTrouble::DeviceSilent, PortOpenFailure::None),
              (std::vector<std::string>{"PID 1234 (minicom) has " + port_ +
                                        " open as well and may be taking the device's replies; close it and "
                                        "try again."}));
}

// The reason line names the owning group (ResultReportTest); the hint is the
// udev rule, worded after whether the system has udev and the rule.
TEST_F(PortHintsTest, PermissionPointsToTheUdevRule)
{
    EXPECT_TRUE(Hints(PortTrouble::NotOpened, PortOpenFailure::Permission).empty());

    tree_.AddRootEntry("usr/lib/udev/rules.d/");
    const std::vector<std::string> withUdev = Hints(PortTrouble::NotOpened, PortOpenFailure::Permission);
    ASSERT_EQ(withUdev.size(), 1u);
    EXPECT_EQ(withUdev[0], std::string("For good, without joining a group: install the udev rule ") + kUdevRulePath +
                               " (package norvane-flash; for another adapter see 'man norvane-flash', section FILES), "
                               "then re-plug the adapter.");

    // The rule is there and still no access: say what it covers.
    tree_.AddRootEntry(std::string(kUdevRulePath).substr(1));
    const std::vector<std::string> withRule = Hints(PortTrouble::NotOpened, PortOpenFailure::Permission);
    ASSERT_EQ(withRule.size(), 1u);
    EXPECT_NE(withRule[0].find("is installed but did not give you access"), std::string::npos) << withRule[0];
    EXPECT_NE(withRule[0].find("begins with ZKS-310 or ZKM-420"), std::string::npos) << withRule[0];
}

struct GrabberCase {
    const char* name;
    PortTrouble trouble;
    PortOpenFailure failure;
    // Whether one "Hint: " line is expected once a service is present.
    bool hinted;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from PortHintsTest.
class GrabberHintTest : public PortHintsTest, public ::testing::WithParamInterface<GrabberCase> {};

// brltty makes the port vanish or holds it; ModemManager holds it or talks
// over the device: a hint when the port is missing, busy or silent, never for
// a refused permission or a path that is no serial port.
TEST_P(GrabberHintTest, OneLineWhenAServiceIsPresentAndMayBeTheCause)
{
    const GrabberCase& c = GetParam();
    // Before any service is added, none may be blamed. Lines are counted instead of requiring an
    // empty result, as a busy port may have other advice of its own.
    EXPECT_EQ(HintLines(Hints(c.trouble, c.failure)), 0);

    // The two services are found in different ways, brltty as a running process without open files
    // and ModemManager as an installed program. Together they still give a single line.
    tree_.AddProcess(300, "brltty", {});
    tree_.AddRootEntry("usr/sbin/ModemManager");
    const std::vector<std::string> lines = Hints(c.trouble, c.failure);
    // This must be an ASSERT: calling lines.back() below on an empty vector would be undefined
    // behaviour. The service hint is expected last, after any line about holders.
    ASSERT_EQ(HintLines(lines), c.hinted ? 1 : 0) << Joined(lines);
    if (c.hinted) {
        EXPECT_NE(lines.back().find("sudo apt remove brltty"), std::string::npos) << lines.back();
        EXPECT_NE(lines.back().find("ModemManager"), std::string::npos) << lines.back();
    }
}

// Silent pairs with None because the port opened; the NotOpened rows vary the reason it did not.
const GrabberCase kGrabberCases[] = {
    {"Missing", PortTrouble::NotOpened, PortOpenFailure::Missing, true},
    {"Busy", PortTrouble::NotOpened, PortOpenFailure::Busy, true},
    {"Other", PortTrouble::NotOpened, PortOpenFailure::Other, true},
    {"Silent", PortTrouble::DeviceSilent, PortOpenFailure::None, true},
    {"Permission", PortTrouble::NotOpened, PortOpenFailure::Permission, false},
    {"NotASerialPort", PortTrouble::NotOpened, PortOpenFailure::NotASerialPort, false},
    {"EmptyPath", PortTrouble::NotOpened, PortOpenFailure::EmptyPath, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, GrabberHintTest, ::testing::ValuesIn(kGrabberCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortHintsTest, NoPortForTheModelListsThePortsSeen)
{
    const std::vector<PortEntry> seen = {{"/dev/ttyS0", "Serial Port (ttyS0)"},
                                         {"/dev/ttyUSB0", "ZKS-310 (ttyUSB0)"},
                                         {"/dev/ttyUSB1", "USB Serial Port (ttyUSB1)"}};
    // Names are padded to the longest one plus two spaces so that the paths line up: "USB Serial
    // Port (ttyUSB1)" has 25 characters, so the 19 of "Serial Port (ttyS0)" are followed by 8
    // spaces.
    EXPECT_EQ(NoPortHints(seen, sources_), (std::vector<std::string>{"Ports seen:",
                                                                      "  Serial Port (ttyS0)        /dev/ttyS0",
                                                                      "  ZKS-310 (ttyUSB0)          /dev/ttyUSB0",
                                                                      "  USB Serial Port (ttyUSB1)  /dev/ttyUSB1"}));
    // An empty list gets a sentence of its own in place of the heading.
    EXPECT_EQ(NoPortHints({}, sources_), (std::vector<std::string>{"No serial ports were seen."}));

    // brltty takes the adapter before it becomes a port: say so here too.
    tree_.AddRootEntry("usr/bin/brltty");
    // The installed file is enough here, with no brltty process running. The hint comes in
    // addition to the sentence about no ports, hence two lines with one "Hint: " among them.
    const std::vector<std::string> lines = NoPortHints({}, sources_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(HintLines(lines), 1);
}

}  // namespace
}  // namespace norvane
