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
