/*
 * Turns the outcome of a run into one line for the user that names the cause and the next step.
 * FailureReasonLine is the entry: it gets the sentence for the outcome's kind from OutcomeReason,
 * then adds the erased-flash note when it applies. Port errors branch once more, since a port on a
 * network server needs other advice than a local one, whose fix comes from the per-platform
 * PortFailureFix. The functions keep no state and work only from the outcome and the context
 * passed in.
 */
#include "diagnostics/FailureReason.h"

#include "serial/NetworkPortAddress.h"
#include "serial/Rfc2217PortBackend.h"

namespace norvane {

namespace {

// For display only; decisions about the port, such as whether it is a network port, use portPath.
std::string PortText(const FailureContext& context)
{
    return context.portText.empty() ? context.portPath : context.portText;
}

// A port on an RFC 2217 server: what went wrong there, and where to look.
std::string NetworkPortReason(PortOpenFailure failure, const FailureContext& context)
{
    NetworkPortAddress address;
    // A path that does not parse is shown as it stands, so the message still names something the
    // user can recognise.
    const std::string server =
        ParseNetworkPortAddress(context.portPath, address) ? NetworkPortEndpoint(address) : context.portPath;
    const std::string head = "Port " + PortText(context) + ": ";
    switch (failure) {
    case PortOpenFailure::Unreachable:
        return head + "could not connect to " + server +
               " (no such host, the connection was refused, or no answer within " +
               std::to_string(Rfc2217PortBackend::kConnectTimeoutMs / 1000) +
               " s). Check the address, that the port server (ser2net) runs there with this port in its "
               "configuration, and that no firewall is in the way.";
    case PortOpenFailure::Busy:
        return head + "another client is connected to that port of the server " + server +
               ". Close it (another updater, a terminal program) and try again.";
    case PortOpenFailure::NotASerialPort:
        return head + server + " does not speak RFC 2217 (the Telnet COM-PORT option). "
               "In ser2net's configuration the port's accepter must begin with telnet(rfc2217), "
               "e.g. 'accepter: telnet(rfc2217),tcp,2000'.";
    case PortOpenFailure::SettingsRefused:
        return head + "the server " + server +
               " did not confirm 115200 baud, 8 data bits, no parity, 1 stop bit, so the device is not "
               "programmed. Check the serial device behind that port on the server.";
    // Takes the failures without advice of their own, so a value added to PortOpenFailure gets
    // this general text until it has a case.
    default:
        return head + "the server " + server +
               " closed the connection or failed while the line was set up; its serial device may be "
               "missing or held there (see the server's log).";
    }
}

std::string PortOpenReason(const UpdateOutcome& outcome, const FailureContext& context)
{
    // Must come first: what follows adds the local system's error text and the platform's fix,
    // neither of which is used for a network port.
    if (IsNetworkPortPath(context.portPath)) return NetworkPortReason(outcome.portFailure, context);
    std::string text = "Port " + PortText(context) + ": " + DescribePortOpenFailure(outcome.portFailure);
    if (!outcome.portSystemText.empty()) text += " (" + outcome.portSystemText + ")";
    const std::string fix = PortFailureFix(outcome.portFailure, context);
    // Reads as "Port X: description (system text). Fix". An empty fix adds no blank, so the line
    // ends at the full stop.
    return text + "." + (fix.empty() ? "" : " " + fix);
}

std::string TimeoutReason(const UpdateOutcome& outcome, const FailureContext& context)
{
    // A lost line is told apart from a silent device because the advice differs: plug the adapter
    // in again, or check power, cable and the choice of port.
    if (outcome.lineLost) {
        return "The port " + PortText(context) +
               " went away during the run (the adapter was unplugged or lost power); plug it in again and "
               "program the device again.";
    }
    return "No serial data received from the device in time: check that it is powered, that the cable is "
           "plugged in at both ends with TX and RX not swapped, and that " +
           PortText(context) + " is the device's port.";
}

std::string RefusedReason(const UpdateOutcome& outcome)
{
    std::string text = "The device refused a step of the programming";
    // The brackets appear only when the engine gave a message, so the user never sees an empty
    // pair.
    if (!outcome.engineMessage.empty()) text += " (" + outcome.engineMessage + ")";
    return text + "; power it off and on and program it again, and check that it is the model chosen.";
}

std::string OutcomeReason(const UpdateOutcome& outcome, const FailureContext& context)
{
    // There is no default, which lets a compiler warn when a new UpdateOutcomeKind has no case.
    // Internal breaks out to the general text below, where a value outside the enumeration would
    // also end up.
    switch (outcome.kind) {
    case UpdateOutcomeKind::Success:
        return {};
    case UpdateOutcomeKind::PortError:
        return PortOpenReason(outcome, context);
    case UpdateOutcomeKind::Timeout:
        return TimeoutReason(outcome, context);
    case UpdateOutcomeKind::Refused:
        return RefusedReason(outcome);
    case UpdateOutcomeKind::PackageError:
        return "The built-in firmware package did not unpack (" + FailureDetail(outcome) +
               "): this copy of the program is damaged; install it again.";
    case UpdateOutcomeKind::Busy:
        return "The updater's engine was still busy; close the window, start it again and program the "
               "device again.";
    case UpdateOutcomeKind::Interrupted:
        return {};
    case UpdateOutcomeKind::Internal:
        break;
    }
    const std::string& detail = FailureDetail(outcome);
    return "An internal error ended the run" + (detail.empty() ? std::string() : " (" + detail + ")") +
           "; program the device again.";
}

}  // namespace

const char* ErasedDeviceNote()
{
    return "The device's flash is erased or partly written: it must be programmed again before use.";
}

std::string FailureReasonLine(const UpdateOutcome& outcome, const FailureContext& context) noexcept
{
    // The function is noexcept, so an exception leaving it, such as a failed allocation while the
    // text is built, would end the program. It gives an empty line instead.
    try {
        std::string line = OutcomeReason(outcome, context);
        // Applies to every kind but Success, including those whose own text is empty. An
        // interrupted run that touched the flash yields the note alone, without a leading blank.
        if (outcome.kind != UpdateOutcomeKind::Success && context.flashTouched) {
            line += (line.empty() ? "" : " ") + std::string(ErasedDeviceNote());
        }
        return line;
    } catch (...) {
        return {};
    }
}

}  // namespace norvane
