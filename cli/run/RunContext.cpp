/*
 * Builds device requests from the context of one start and opens its run log.
 */
#include "cli/run/RunContext.h"

#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"

namespace norvane {

DeviceRunRequest RunContext::Request() const
{
    DeviceRunRequest request;
    // The request points at the context's model and record, so the context must outlive the
    // requests made from it.
    request.model = &model;
    request.cancel = cancel;
    request.clock = clock;
    request.traceEpochMs = traceEpochMs;
    request.record = &record;
    request.makeEngine = makeEngine;
    return request;
}

int OpenRecords(RunContext& context, const std::string& logPath)
{
    if (logPath.empty()) return kExitSuccess;
    const int logExit = OpenRunLogOrReport(context.log, logPath, context.json, context.programName);
    if (logExit != kExitSuccess) return logExit;
    // Set only after the open succeeded: a null log is how the record target shows that no records
    // are kept.
    context.record.log = &context.log;
    // Only records say these; the firmware's fingerprints cost an unpacking.
    context.record.host = HostName();
    context.record.firmware = DescribeFirmware(context.model.index);
    return kExitSuccess;
}

}  // namespace norvane
