// Port choice, device state after an interruption, exit codes and the result
// object: the small decisions norvane-flash makes around a run.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cli/output/TraceFormat.h"
#include "cli/ports/PortChoice.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"

namespace norvane {
namespace {

// The order matters, because the tests below expect indexes into this list. Entry 1 differs from a
// model name in letter case only, and entries 3 and 4 both match ZKS-310.
const std::vector<PortEntry> kPorts = {
    {"/dev/ttyS4", "Communications Port (ttyS4)"},
    {"/dev/ttyUSB0", "zks-310 (ttyUSB0)"},
    {"/dev/ttyACM0", "ZKM-420 (ttyACM0)"},
    {"/dev/ttyACM1", "ZKS-310 (ttyACM1)"},
    {"/dev/ttyACM2", "ZKS-310 (ttyACM2)"},
};

TEST(PortChoiceTest, FirstPortWhoseNameBeginsWithTheModelExactCase)
{
    // Entry 1 is passed over for its lower case and entry 4 comes later, which leaves 3.
    EXPECT_EQ(FindPortForModel(kPorts, "ZKS-310"), 3);
    EXPECT_EQ(FindPortForModel(kPorts, "ZKM-420"), 2);
    // The model name inside the port's name is not enough; it has to be at the beginning.
    EXPECT_EQ(FindPortForModel({{"/dev/x", "My ZKS-310"}}, "ZKS-310"), -1);
    EXPECT_EQ(FindPortForModel({}, "ZKS-310"), -1);
}

TEST(PortChoiceTest, ListMarksModelPortsAndShowsPaths)
{
    const std::string text = FormatPortList(kPorts);
    // The name column is as wide as the longest name, 27 characters here, plus two spaces. The 17
    // characters of entry 1 are therefore followed by 12 spaces. Unmarked lines keep two blanks
    // where the star would be.
    EXPECT_EQ(text,
              "  Communications Port (ttyS4)  /dev/ttyS4\n"
              "  zks-310 (ttyUSB0)            /dev/ttyUSB0\n"
              "* ZKM-420 (ttyACM0)            /dev/ttyACM0  [ZKM-420]\n"
              "* ZKS-310 (ttyACM1)            /dev/ttyACM1  [ZKS-310]\n"
              "* ZKS-310 (ttyACM2)            /dev/ttyACM2  [ZKS-310]\n");
    EXPECT_EQ(FormatPortList({}), "No serial ports found.\n");
}

TEST(ExitCodesTest, EachOutcomeThatAScriptActsOnHasItsOwnCode)
{
    // Busy is left out because it shares its code with Internal, as checked below.
    const UpdateOutcomeKind distinct[] = {UpdateOutcomeKind::Success, UpdateOutcomeKind::PackageError,
                                          UpdateOutcomeKind::PortError, UpdateOutcomeKind::Refused,
                                          UpdateOutcomeKind::Timeout, UpdateOutcomeKind::Interrupted,
                                          UpdateOutcomeKind::Internal};
    // Starting with the usage code makes an outcome that reuses it fail as well. The second member
    // of insert's result is false when the code was already in the set.
    std::set<int> codes = {kExitUsage};
    for (UpdateOutcomeKind kind : distinct) {
        EXPECT_TRUE(codes.insert(ExitCodeForOutcome(kind)).second) << OutcomeKindName(kind);
    }
    EXPECT_EQ(ExitCodeForOutcome(UpdateOutcomeKind::Success), 0);
    EXPECT_EQ(ExitCodeForOutcome(UpdateOutcomeKind::Busy), ExitCodeForOutcome(UpdateOutcomeKind::Internal));
    EXPECT_EQ(ExitCodeForOutcome(UpdateOutcomeKind::Timeout), kExitTimeout);
    EXPECT_EQ(ExitCodeForOutcome(UpdateOutcomeKind::Refused), kExitRefused);
}

TEST(ResultReportTest, PortErrorCarriesTheReason)
{
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcomeKind::PortError;
    outcome.statusText = "Error: Could not open port";
    outcome.detail = "Could not open port";
    outcome.portFailure = PortOpenFailure::Permission;
    const std::string json = ResultJson(outcome, kExitPort, {});
    // Searching backwards from position 0 can match at the very start only, so this is a prefix
    // test that also fixes the order of the members. It ends before the value of portFailureText,
    // whose wording stays free.
    EXPECT_EQ(json.rfind("{\"event\":\"result\",\"exitCode\":4,\"resultCode\":0,"
                         "\"status\":\"Error: Could not open port\",\"outcome\":\"port-error\","
                         "\"portFailure\":\"permission\",\"portFailureText\":",
                         0),
              0u)
        << json;
    // The object ends the string, with no line break after it.
    EXPECT_EQ(json.back(), '}');
    // The advice names the group that really owns the device, or none when it
    // cannot be found. Devices have owning groups on POSIX only.
#ifndef _WIN32
    const std::string explanation = PortFailureExplanation(outcome, "/dev/null");
    // Relies on /dev/null belonging to the group root on the machine that runs the test.
    EXPECT_NE(explanation.find(DescribePortOpenFailure(PortOpenFailure::Permission)), std::string::npos);
    EXPECT_NE(explanation.find("the group 'root': sudo usermod -aG root $USER"), std::string::npos)
        << explanation;
#endif
    // A path that does not exist has no group to look up, so the advice stays general and gives no
    // command.
    const std::string unknown = PortFailureExplanation(outcome, "/dev/norvane-no-such-port");
    EXPECT_NE(unknown.find("group that owns the device"), std::string::npos) << unknown;
    EXPECT_EQ(unknown.find("usermod"), std::string::npos) << unknown;

    // Without a port failure there is nothing to explain, even though the kind is still PortError.
    outcome.portFailure = PortOpenFailure::None;
    EXPECT_EQ(PortFailureExplanation(outcome, "/dev/ttyUSB0"), "");
}

TEST(TraceFormatTest, HexAndTimestamp)
{
    const uint8_t frame[] = {0x05, 0x19, 0xFF, 0xFF, 0xE4};
    // Upper-case digits with single spaces between the bytes and none at the end.
    EXPECT_EQ(HexBytes(frame, 5), "05 19 FF FF E4");
    EXPECT_EQ(HexBytes(frame, 0), "");
    // The time is right-aligned in eight columns: 1234 gets four spaces in front.
    EXPECT_EQ(TraceLine(1234, "TX", "03 09 F4"), "[    1234 ms] TX 03 09 F4");
}

}  // namespace
}  // namespace norvane
