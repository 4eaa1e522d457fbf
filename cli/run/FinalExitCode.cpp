/*
 * Boils finished device results down to the number the process exits with. SingleExitCode or
 * BenchExitCode picks a code first; WithOutputCheck then takes that code and can only turn a
 * success into kExitInternal.
 */
#include "cli/run/FinalExitCode.h"

#include "cli/run/ExitCodes.h"

namespace norvane {

int SingleExitCode(const DeviceResult& result)
{
    return result.RecordLost() ? kExitInternal : result.exitCode;
}

int BenchExitCode(const std::vector<DeviceResult>& results)
{
    bool interrupted = false;
    bool failed = false;
    for (const DeviceResult& result : results) {
        // Returns at once, so a lost record wins even over an interruption seen earlier in the
        // list; the two flags have to wait for the last result.
        if (result.RecordLost()) return kExitInternal;
        interrupted = interrupted || result.outcome.kind == UpdateOutcomeKind::Interrupted;
        failed = failed || result.outcome.kind != UpdateOutcomeKind::Success;
    }
    if (interrupted) return kExitInterrupted;
    return failed ? kExitSomeFailed : kExitSuccess;
}

int WithOutputCheck(int exitCode, bool outputFailed, bool hungUp)
{
    return outputFailed && !hungUp && exitCode == kExitSuccess ? kExitInternal : exitCode;
}

}  // namespace norvane
