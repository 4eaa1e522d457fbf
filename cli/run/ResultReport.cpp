#include "cli/run/ResultReport.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/PrintableText.h"
#include "cli/run/ExitCodes.h"
#include "diagnostics/FailureReason.h"
#include "diagnostics/PortHolders.h"
#include "serial/NetworkPortAddress.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

std::string ResultJson(const UpdateOutcome& outcome, int exitCode, const std::string& note)
{
    JsonObject object;
    object.Add("event", "result")
        .Add("exitCode", exitCode)
        .Add("resultCode", outcome.resultCode)
        .Add("status", outcome.statusText)
        .Add("outcome", OutcomeKindName(outcome.kind))
        .Add("portFailure", PortFailureName(outcome.portFailure));
    if (outcome.portFailure != PortOpenFailure::None) {
        object.Add("portFailureText", DescribePortOpenFailure(outcome.portFailure));
    }
    const std::string& detail = FailureDetail(outcome);
    if (!detail.empty()) object.Add("detail", detail);
    if (!note.empty()) object.Add("note", note);
    object.Add("schema_version", kSchemaVersion);
    return object.Text();
}

std::string FailureReason(const UpdateOutcome& outcome, const std::string& portPath)
{
    FailureContext context;
    context.portPath = portPath;
    context.portText = PrintableText(portPath);
    context.procRoot = "/proc";
    context.ownPid = CurrentProcessId();
    return FailureReasonLine(outcome, context);
}

std::string TerminalPortAdvice(const UpdateOutcome& outcome, const std::string& portPath)
{
    if (outcome.portFailure != PortOpenFailure::Missing || IsNetworkPortPath(portPath)) return {};
    return "See the ports present with --list-ports.";
}

std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath)
{
    if (outcome.portFailure == PortOpenFailure::None) return {};
    return FailureReason(outcome, portPath);
}

int ReportNotRun(const std::string& programName, bool json, UpdateOutcomeKind kind, int exitCode,
                 const std::string& statusText)
{
    if (json && exitCode != kExitUsage) {
        UpdateOutcome outcome;
        outcome.kind = kind;
        outcome.statusText = statusText;
        std::printf("%s\n", ResultJson(outcome, exitCode, {}).c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), statusText.c_str());
    return exitCode;
}

int OpenRunLogOrReport(RunLog& log, const std::string& path, bool json, const std::string& programName)
{
    std::string error;
    if (log.Open(path, error)) return kExitSuccess;
    // A device named as the log is a wrong command line (exit 2), not a fault.
    const int exitCode = log.RefusedAsNotAFile() ? kExitUsage : kExitInternal;
    return ReportNotRun(programName, json, UpdateOutcomeKind::Internal, exitCode, kErrorPrefix + error);
}

}  // namespace norvane
