#include "cli/run/ResultReport.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/PrintableText.h"
#include "cli/run/ExitCodes.h"
#include "diagnostics/DeviceGroup.h"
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
    return object.Text();
}

std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath)
{
    if (outcome.portFailure == PortOpenFailure::None) return {};
    std::string text = "Port " + PrintableText(portPath) + ": " + DescribePortOpenFailure(outcome.portFailure);
    if (outcome.portFailure == PortOpenFailure::Permission) {
        const std::string group = DeviceOwningGroup(portPath);
        if (group.empty()) {
            text += "\nAdd your user to the group that owns the device, then log in again.";
        } else {
            text += "\nThe device belongs to the group '" + group + "': sudo usermod -aG " + group +
                    " $USER, then log in again.";
        }
    } else if (outcome.portFailure == PortOpenFailure::Missing) {
        text += "\nSee the ports present with --list-ports.";
    }
    return text;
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

bool OpenRunLogOrReport(RunLog& log, const std::string& path, bool json, const std::string& programName)
{
    std::string error;
    if (log.Open(path, error)) return true;
    ReportNotRun(programName, json, UpdateOutcomeKind::Internal, kExitInternal, kErrorPrefix + error);
    return false;
}

}  // namespace norvane
