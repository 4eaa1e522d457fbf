/*
 * Puts the outcome of a run into words: a JSON object for programs, and an explanation with advice
 * for a person whose port could not be opened.
 */
#include "cli/ResultReport.h"

#include "cli/ExitCodes.h"
#include "cli/JsonWriter.h"
#include "serial/DeviceGroup.h"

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
    // portFailure is present in every object, while its text, the detail and the note appear only
    // when there is something to say; readers must cope with their absence.
    if (outcome.portFailure != PortOpenFailure::None) {
        object.Add("portFailureText", DescribePortOpenFailure(outcome.portFailure));
    }
    if (!outcome.detail.empty()) object.Add("detail", outcome.detail);
    if (!note.empty()) object.Add("note", note);
    return object.Text();
}

std::string PortFailureExplanation(const UpdateOutcome& outcome, const std::string& portPath)
{
    if (outcome.portFailure == PortOpenFailure::None) return {};
    std::string text = "Port " + portPath + ": " + DescribePortOpenFailure(outcome.portFailure);
    if (outcome.portFailure == PortOpenFailure::Permission) {
        // The owning group is looked up only for a permission problem. If none is found, the
        // advice stays general.
        const std::string group = DeviceOwningGroup(portPath);
        if (group.empty()) {
            text += "\nAdd your user to the group that owns the device, then log in again.";
        } else {
            // "$USER" is printed literally for the user's shell to expand: the group "dialout"
            // gives "sudo usermod -aG dialout $USER".
            text += "\nThe device belongs to the group '" + group + "': sudo usermod -aG " + group +
                    " $USER, then log in again.";
        }
    } else if (outcome.portFailure == PortOpenFailure::Missing) {
        text += "\nSee the ports present with --list-ports.";
    }
    return text;
}

}  // namespace norvane
