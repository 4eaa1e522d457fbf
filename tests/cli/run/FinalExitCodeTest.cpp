// The exit code the program ends with, from the settled results: a lost
// record, an interruption that ended a run, failures, output that could not
// be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "cli/run/FinalExitCode.h"

namespace norvane {
namespace {

DeviceResult Result(UpdateOutcomeKind kind, RecordState record = RecordState::Written)
{
    DeviceResult result;
    result.outcome.kind = kind;
    result.exitCode = ExitCodeForOutcome(kind);
    result.record = record;
    return result;
}

using Kind = UpdateOutcomeKind;

struct BenchCase {
    const char* name;
    std::vector<DeviceResult> results;
    int exitCode;
};

void PrintTo(const BenchCase& c, std::ostream* os) { *os << c.name; }

class BenchExitCodeTest : public ::testing::TestWithParam<BenchCase> {};

TEST_P(BenchExitCodeTest, FromTheSettledResults)
{
    EXPECT_EQ(BenchExitCode(GetParam().results), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BenchExitCodeTest,
    ::testing::Values(
        BenchCase{"AllSucceeded", {Result(Kind::Success), Result(Kind::Success)}, kExitSuccess},
        BenchCase{"OneRefused", {Result(Kind::Success), Result(Kind::Refused)}, kExitSomeFailed},
        // Ctrl-C after both had ended by themselves: nothing was interrupted.
        BenchCase{"EndedBeforeCtrlC", {Result(Kind::Success), Result(Kind::Refused)}, kExitSomeFailed},
        BenchCase{"OneInterrupted", {Result(Kind::Success), Result(Kind::Interrupted)}, kExitInterrupted},
        BenchCase{"InterruptedWithALostRecord",
                  {Result(Kind::Interrupted), Result(Kind::Interrupted, RecordState::Lost)}, kExitInternal},
        BenchCase{"SucceededWithoutALog", {Result(Kind::Success, RecordState::NotKept)}, kExitSuccess}),
    [](const auto& info) { return std::string(info.param.name); });

// The one exit rule, as each way of running devices feeds it: one device
// (its own code), a bench and a station (7 for any failure), a station's
// unplugged device (a failure, never an interruption).
enum class Runner { Single, Bench, Station };

struct Settled {
    DeviceResult result;
    bool unplugged = false;
};

struct ExitRuleCase {
    const char* name;
    Runner runner;
    std::vector<Settled> results;
    int exitCode;
};

void PrintTo(const ExitRuleCase& c, std::ostream* os) { *os << c.name; }

class ExitRuleTest : public ::testing::TestWithParam<ExitRuleCase> {};

TEST_P(ExitRuleTest, OneRuleForEveryWayOfRunning)
{
    const ExitRuleCase& c = GetParam();
    ExitTally tally(c.runner == Runner::Single ? ExitTally::Shape::OneDevice : ExitTally::Shape::ManyDevices);
    std::vector<DeviceResult> results;
    for (const Settled& settled : c.results) {
        tally.Add(settled.result, settled.unplugged);
        results.push_back(settled.result);
    }
    EXPECT_EQ(tally.ExitCode(), c.exitCode);
    // The single and bench entry points say the same.
    if (c.runner == Runner::Single) {
        EXPECT_EQ(SingleExitCode(results.at(0)), c.exitCode);
    }
    if (c.runner == Runner::Bench) {
        EXPECT_EQ(BenchExitCode(results), c.exitCode);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExitRuleTest,
    ::testing::Values(
        ExitRuleCase{"SingleSucceeded", Runner::Single, {{Result(Kind::Success)}}, kExitSuccess},
        ExitRuleCase{"SingleRefusedHasItsOwnCode", Runner::Single, {{Result(Kind::Refused)}}, kExitRefused},
        ExitRuleCase{"SinglePortError", Runner::Single, {{Result(Kind::PortError)}}, kExitPort},
        ExitRuleCase{"SingleInterrupted", Runner::Single, {{Result(Kind::Interrupted)}}, kExitInterrupted},
        ExitRuleCase{"SingleLostRecordOutweighsTheInterruption", Runner::Single,
                     {{Result(Kind::Interrupted, RecordState::Lost)}}, kExitInternal},
        ExitRuleCase{"BenchAllSucceeded", Runner::Bench, {{Result(Kind::Success)}, {Result(Kind::Success)}},
                     kExitSuccess},
        ExitRuleCase{"BenchOneTimedOut", Runner::Bench, {{Result(Kind::Timeout)}, {Result(Kind::Success)}},
                     kExitSomeFailed},
        ExitRuleCase{"BenchInterruptedOutweighsFailures", Runner::Bench,
                     {{Result(Kind::Refused)}, {Result(Kind::Interrupted)}}, kExitInterrupted},
        ExitRuleCase{"BenchLostRecord", Runner::Bench,
                     {{Result(Kind::Success)}, {Result(Kind::Success, RecordState::Lost)}}, kExitInternal},
        ExitRuleCase{"StationNoDevice", Runner::Station, {}, kExitSuccess},
        ExitRuleCase{"StationAllSucceeded", Runner::Station, {{Result(Kind::Success)}, {Result(Kind::Success)}},
                     kExitSuccess},
        ExitRuleCase{"StationUnpluggedIsAFailureNotAnInterruption", Runner::Station,
                     {{Result(Kind::Success)}, {Result(Kind::Interrupted), true}}, kExitSomeFailed},
        ExitRuleCase{"StationCtrlCEndedARun", Runner::Station,
                     {{Result(Kind::Interrupted), true}, {Result(Kind::Interrupted)}}, kExitInterrupted},
        ExitRuleCase{"StationLostRecordStops", Runner::Station,
                     {{Result(Kind::Interrupted)}, {Result(Kind::Success, RecordState::Lost)}}, kExitInternal},
        ExitRuleCase{"StationASuccessLaterStillCountsTheFailure", Runner::Station,
                     {{Result(Kind::Timeout)}, {Result(Kind::Success)}}, kExitSomeFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SingleExitCodeTest, ALostRecordOutweighsTheOutcome)
{
    for (const Kind kind : {Kind::Success, Kind::Refused, Kind::Timeout, Kind::Interrupted}) {
        EXPECT_EQ(SingleExitCode(Result(kind)), ExitCodeForOutcome(kind));
        EXPECT_EQ(SingleExitCode(Result(kind, RecordState::NotKept)), ExitCodeForOutcome(kind));
        EXPECT_EQ(SingleExitCode(Result(kind, RecordState::Lost)), kExitInternal);
    }
}

TEST(WithOutputCheckTest, UnwrittenOutputCostsASuccessUnlessTheTerminalHungUp)
{
    EXPECT_EQ(WithOutputCheck(kExitSuccess, false, false), kExitSuccess);
    EXPECT_EQ(WithOutputCheck(kExitSuccess, true, false), kExitInternal);
    EXPECT_EQ(WithOutputCheck(kExitSuccess, true, true), kExitSuccess);
    EXPECT_EQ(WithOutputCheck(kExitRefused, true, false), kExitRefused) << "the failure says more";
    EXPECT_EQ(WithOutputCheck(kExitInterrupted, true, true), kExitInterrupted);
}

}  // namespace
}  // namespace norvane
