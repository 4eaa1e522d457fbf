// Ports on RFC 2217 servers in the terminal front end: one identity per
// server port, what a technician is told when one does not open, and no
// hints about this machine's processes for a port on another.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/bench/BenchPlan.h"
#include "cli/run/ExitCodes.h"
#include "cli/ports/PortHints.h"
#include "cli/ports/PortIdentity.h"
#include "cli/run/ResultReport.h"
#include "serial/LatencyTimer.h"

namespace norvane {
namespace {

TEST(NetworkPortIdentity, IsTheCanonicalNameWithNothingUsb)
{
    // The path stays as typed, while tty and deviceKey take the normalized form: host in lower
    // case, port number without leading zeros. That lets one server port spelled two ways be
    // recognised by its key.
    const PortIdentity identity = IdentifyPort("rfc2217://Bench-7:02000", "/sys");
    EXPECT_EQ(identity.path, "rfc2217://Bench-7:02000");
    EXPECT_EQ(identity.tty, "rfc2217://bench-7:2000");
    EXPECT_EQ(identity.deviceKey, "rfc2217://bench-7:2000");
    EXPECT_TRUE(identity.usbId.empty());
    EXPECT_TRUE(identity.serialNumber.empty());
    // The server's adapter is not this machine's to tune.
    EXPECT_FALSE(LowerLatencyTimer(identity.path).present);
}

TEST(NetworkPortIdentity, OneServerPortTwiceOnABenchIsAUsageError)
{
    // The first and third names differ only in letter case. The unrelated port between them shows
    // that duplicates need not be neighbours.
    const BenchPlan plan =
        PlanBench({"rfc2217://bench-7:2000", "/dev/null", "rfc2217://BENCH-7:2000"}, false, "ZKS-310", {}, "/sys");
    EXPECT_FALSE(plan.ok);
    EXPECT_EQ(plan.exitCode, kExitUsage);
    EXPECT_NE(plan.error.find("are the same device (rfc2217://bench-7:2000)"), std::string::npos) << plan.error;

    // Another port number on the same host, or the same number on another host, is a separate
    // device.
    const BenchPlan distinct =
        PlanBench({"rfc2217://bench-7:2000", "rfc2217://bench-7:2001", "rfc2217://bench-8:2000"}, false, "ZKS-310",
                  {}, "/sys");
    EXPECT_TRUE(distinct.ok) << distinct.error;
}

struct ExplanationCase {
    PortOpenFailure failure;
    const char* portFailure;  // the JSON name
    // A fragment that must appear in the explanation for this failure; the rest of the wording is
    // free to change.
    const char* says;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ExplanationCase; otherwise failures print the raw bytes of the struct.
void PrintTo(const ExplanationCase& c, std::ostream* os) { *os << c.portFailure; }

class NetworkPortExplanation : public ::testing::TestWithParam<ExplanationCase> {};

TEST_P(NetworkPortExplanation, NamesTheServerAndWhatToCheck)
{
    // The outcome is filled in by hand, so no connection is attempted.
    const ExplanationCase& c = GetParam();
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcomeKind::PortError;
    outcome.portFailure = c.failure;
    const std::string text = PortFailureExplanation(outcome, "rfc2217://10.0.0.7:2001");
    EXPECT_EQ(text.rfind("Port rfc2217://10.0.0.7:2001: ", 0), 0u) << text;
    // The prefix checked above is 30 characters long: 5 for "Port ", 23 for the name and 2 for the
    // colon and space. Searching from 30 therefore demands the server address a second time, in
    // the explanation itself. A different port name here needs a different offset.
    EXPECT_NE(text.find("10.0.0.7:2001", 30), std::string::npos) << text;
    EXPECT_NE(text.find(c.says), std::string::npos) << text;
    EXPECT_STREQ(PortFailureName(c.failure), c.portFailure);
    // Each of the failures shares one exit code; only the JSON name and the text tell them apart.
    EXPECT_EQ(ExitCodeForOutcome(outcome.kind), kExitPort);
    // Nothing about this machine's processes, groups or services.
    EXPECT_TRUE(PortTroubleHints(PortTrouble::NotOpened, c.failure, "rfc2217://10.0.0.7:2001", {}).empty());
}

// Without a name generator the cases are numbered from 0 in this order, so a new row is best added
// at the end to keep the existing test names.
INSTANTIATE_TEST_SUITE_P(
    Failures, NetworkPortExplanation,
    ::testing::Values(ExplanationCase{PortOpenFailure::Unreachable, "unreachable", "could not connect to"},
                      ExplanationCase{PortOpenFailure::Busy, "busy", "another client is connected"},
                      ExplanationCase{PortOpenFailure::NotASerialPort, "not-a-serial-port",
                                      "accepter must begin with telnet(rfc2217)"},
                      ExplanationCase{PortOpenFailure::SettingsRefused, "settings-refused",
                                      "did not confirm 115200 baud, 8 data bits, no parity, 1 stop bit"},
                      ExplanationCase{PortOpenFailure::Other, "other", "its serial device may be missing"}));

TEST(NetworkPortHints, ASilentDeviceOnAServerGetsNoLocalHints)
{
    // The failure is None because the port did open and only the device behind it stayed silent.
    EXPECT_TRUE(PortTroubleHints(PortTrouble::DeviceSilent, PortOpenFailure::None, "rfc2217://10.0.0.7:2001", {})
                    .empty());
}

}  // namespace
}  // namespace norvane
