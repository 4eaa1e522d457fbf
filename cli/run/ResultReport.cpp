/*
 * Turns an outcome into what a script or a user reads: a JSON object, a port explanation of one or
 * more lines, or an error line. PortFailureExplanation splits by the kind of path, handing network
 * ports to a helper with advice about the server and dealing with local ones itself.
 * OpenRunLogOrReport passes a failed log open to ReportNotRun, which fills a small outcome so that
 * ResultJson also serves starts that end early.
 */
#include "cli/run/ResultReport.h"

#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/PrintableText.h"
#include "cli/run/ExitCodes.h"
#include "diagnostics/DeviceGroup.h"
#include "serial/NetworkPortAddress.h"
#include "serial/Rfc2217PortBackend.h"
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
    // The portFailure name above is written even when the port opened, so a script can test it
    // without checking that the key exists. The prose is added for a real failure.
    if (outcome.portFailure != PortOpenFailure::None) {
        object.Add("portFailureText", DescribePortOpenFailure(outcome.portFailure));
    }
    const std::string& detail = FailureDetail(outcome);
    if (!detail.empty()) object.Add("detail", detail);
    if (!note.empty()) object.Add("note", note);
    object.Add("schema_version", kSchemaVersion);
    return object.Text();
}

namespace {

// A port on an RFC 2217 server: what went wrong there, and where to look.
std::string NetworkPortFailureExplanation(PortOpenFailure failure, const std::string& portPath)
{
    NetworkPortAddress address;
    const std::string server = ParseNetworkPortAddress(portPath, address) ? NetworkPortEndpoint(address) : portPath;
    const std::string head = "Port " + PrintableText(portPath) + ": ";
    switch (failure) {
    // The limit is shown in whole seconds by integer division, so a constant of 2500 ms would read
    // as 2 s.
    case PortOpenFailure::Unreachable:
        return head + "could not connect to " + server +
               " (no such host, the connection was refused, or no answer within " +
               std::to_string(Rfc2217PortBackend::kConnectTimeoutMs / 1000) +
               " s).\nCheck the address, that the port server (ser2net) runs there with this port in its "
               "configuration, and that no firewall is in the way.";
    case PortOpenFailure::Busy:
        return head + "another client is connected to that port of the server " + server +
               ".\nClose it (another updater, a terminal program) and try again.";
    case PortOpenFailure::NotASerialPort:
        return head + server + " does not speak RFC 2217 (the Telnet COM-PORT option).\n"
               "In ser2net's configuration the port's accepter must begin with telnet(rfc2217), "
               "e.g. 'accepter: telnet(rfc2217),tcp,2000'.";
    case PortOpenFailure::SettingsRefused:
        return head + "the server " + server +
               " did not confirm 115200 baud, 8 data bits, no parity, 1 stop bit, so the device is not "
               "programmed.\nCheck the serial device behind that port on the server.";
    // Takes the remaining kinds, Permission and Missing among them: the local advice about groups
    // or --list-ports would not help with a device attached to another host.
    default:
        return head + "the server " + server +
               " closed the connection or failed while the line was set up; its serial device may be "
               "missing or held there (see the server's log).";
    }
}

}  // namespace

std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath)
{
    // Must come before the network branch: that helper has no case for None, and its default text
    // would report a failure for a port that opened.
    if (outcome.portFailure == PortOpenFailure::None) return {};
    if (IsNetworkPortPath(portPath)) return NetworkPortFailureExplanation(outcome.portFailure, portPath);
    std::string text = "Port " + PrintableText(portPath) + ": " + DescribePortOpenFailure(outcome.portFailure);
    // Other names no particular cause, so the system's own words are added when there are any. The
    // remaining kinds keep their plain description.
    if (outcome.portFailure == PortOpenFailure::Other && !outcome.portSystemText.empty()) {
        text += " (" + PrintableText(outcome.portSystemText) + ")";
    }
    if (outcome.portFailure == PortOpenFailure::Permission) {
        // The owning group differs between systems (dialout on Debian, uucp on Arch), so it is
        // looked up for this path. Without a name no usermod command can be given, and the advice
        // stays general.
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
        // Redirected stdout is buffered while stderr is not. Flushing here puts the JSON line
        // ahead of the error line when both go to the same place, and lets a reading script see it
        // at once.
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
    // The outcome kind is Internal in both cases and the exit code makes the difference: a refused
    // device ends with 2 and prints no JSON, another failure ends with 1 and prints the object if
    // json is set.
    return ReportNotRun(programName, json, UpdateOutcomeKind::Internal, exitCode, kErrorPrefix + error);
}

}  // namespace norvane
