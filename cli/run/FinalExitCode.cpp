/*
 * Folds device results into one exit code. Results go through Add, and ExitCode then ranks the
 * gathered flags, so the order of devices matters only to a OneDevice tally, which keeps the last
 * code. WithOutputCheck works on a code that is already final.
 */
#include "cli/run/FinalExitCode.h"

#include "cli/run/ExitCodes.h"

namespace norvane {

void ExitTally::Add(const DeviceResult& result, bool unplugged)
{
    recordLost_ = recordLost_ || result.RecordLost();
    const UpdateOutcomeKind kind = result.outcome.kind;
    interrupted_ = interrupted_ || (kind == UpdateOutcomeKind::Interrupted && !unplugged);
    if (kind != UpdateOutcomeKind::Success) ++failed_;
    lastExitCode_ = result.exitCode;
}

int ExitTally::ExitCode() const
{
    if (recordLost_) return kExitInternal;
    // Must come before the failure count: one device that ended with 6 exits with 6, while a bench
    // with results 0, 5 and 6 exits with 7.
    if (shape_ == Shape::OneDevice) return lastExitCode_;
    if (interrupted_) return kExitInterrupted;
    return failed_ > 0 ? kExitSomeFailed : kExitSuccess;
}

int SingleExitCode(const DeviceResult& result)
{
    ExitTally tally(ExitTally::Shape::OneDevice);
    tally.Add(result);
    return tally.ExitCode();
}

int BenchExitCode(const std::vector<DeviceResult>& results)
{
    ExitTally tally(ExitTally::Shape::ManyDevices);
    for (const DeviceResult& result : results) tally.Add(result);
    return tally.ExitCode();
}

int WithOutputCheck(int exitCode, bool outputFailed, bool hungUp)
{
    return outputFailed && !hungUp && exitCode == kExitSuccess ? kExitInternal : exitCode;
}

}  // namespace norvane
