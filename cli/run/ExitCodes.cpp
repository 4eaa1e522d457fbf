/*
 * Holds the wording for the process exit codes and turns outcome and port failure enums into codes
 * and fixed names. The table and the switches are separate: a new outcome needs a case in both
 * outcome functions, and a table row only if it brings a new exit code.
 */
#include "cli/run/ExitCodes.h"

#include <array>

namespace norvane {

namespace {

// Each row pairs a code with a short label and a longer explanation. The array takes its size from
// the rows, so adding one needs no count. The usage, several-devices and `--doctor` codes appear
// here although ExitCodeForOutcome does not return them, since they do not come from a single
// device's outcome.
constexpr std::array kExitCodes = {
    ExitCodeRow{kExitSuccess, "success", "Success: the device was programmed."},
    ExitCodeRow{kExitInternal, "internal error",
                 "Internal error (also: engine busy, output file or standard output not writable, run log not "
                 "opened, or a record not written, whatever the device's outcome: the log is the proof)."},
    ExitCodeRow{kExitUsage, "usage error",
                 "Usage error: unknown option, missing or unknown model, a run log (`--log`) that is a terminal, "
                 "serial port, FIFO or socket, a port named for the other model without `--force-model-mismatch`."},
    ExitCodeRow{kExitPackage, "firmware package error", "A built-in firmware package did not unpack."},
    ExitCodeRow{kExitPort, "port not found or not opened",
                 "Port error: no port found for the model, or the port did not open."},
    ExitCodeRow{kExitRefused, "refused by the device",
                 "The device refused a command or block (`Error: Request refused`)."},
    ExitCodeRow{kExitTimeout, "time-out",
                 "Time-out: no reply in time, or a write failed (`Error: Timeout`)."},
    ExitCodeRow{kExitSomeFailed, "several devices: at least one failed (see the summary)",
                 "Several devices at once: at least one did not succeed (which, and why: the summary, the JSON "
                 "output, the run log)."},
    ExitCodeRow{kExitDoctorFound, "--doctor found a problem", "`--doctor` found a problem."},
    ExitCodeRow{kExitInterrupted, "interrupted (Ctrl-C or SIGTERM)",
                 "Interrupted by Ctrl-C, SIGTERM, SIGQUIT or a hang-up (SIGHUP); a station: devices were being "
                 "programmed then. The device's state after the interruption is printed on standard error."},
};

}  // namespace

// The span points into a constant with static storage, so callers may keep it without copying the
// rows.
std::span<const ExitCodeRow> ExitCodeTable() { return kExitCodes; }

// Gives the code of one device alone; DeviceRun may still replace it through the request's
// settleExitCode before the record is written.
int ExitCodeForOutcome(UpdateOutcomeKind kind)
{
    switch (kind) {
    case UpdateOutcomeKind::Success: return kExitSuccess;
    case UpdateOutcomeKind::PackageError: return kExitPackage;
    case UpdateOutcomeKind::PortError: return kExitPort;
    case UpdateOutcomeKind::Refused: return kExitRefused;
    case UpdateOutcomeKind::Timeout: return kExitTimeout;
    case UpdateOutcomeKind::Interrupted: return kExitInterrupted;
    // Busy shares the internal error code, so the exit code alone cannot tell the two apart;
    // OutcomeKindName still can, with "busy" and "internal-error".
    case UpdateOutcomeKind::Busy:
    case UpdateOutcomeKind::Internal: return kExitInternal;
    }
    // Reached only by a value outside the cases above, which then counts as an internal error and
    // not as success. Without a default label, compilers can warn when a new enumerator has no
    // case.
    return kExitInternal;
}

// Returns string literals, so the pointer is not null, stays valid and must not be freed.
const char* OutcomeKindName(UpdateOutcomeKind kind)
{
    switch (kind) {
    case UpdateOutcomeKind::Success: return "success";
    case UpdateOutcomeKind::PackageError: return "package-error";
    case UpdateOutcomeKind::PortError: return "port-error";
    case UpdateOutcomeKind::Refused: return "refused";
    case UpdateOutcomeKind::Timeout: return "timeout";
    case UpdateOutcomeKind::Busy: return "busy";
    case UpdateOutcomeKind::Interrupted: return "interrupted";
    case UpdateOutcomeKind::Internal: return "internal-error";
    }
    return "internal-error";
}

// None has a name too, so a caller can print the field without checking first whether the port
// failed to open.
const char* PortFailureName(PortOpenFailure failure)
{
    switch (failure) {
    case PortOpenFailure::None: return "none";
    case PortOpenFailure::EmptyPath: return "empty-path";
    case PortOpenFailure::Missing: return "missing";
    case PortOpenFailure::Busy: return "busy";
    case PortOpenFailure::Permission: return "permission";
    case PortOpenFailure::NotASerialPort: return "not-a-serial-port";
    case PortOpenFailure::SettingsRefused: return "settings-refused";
    case PortOpenFailure::Unreachable: return "unreachable";
    case PortOpenFailure::Other: return "other";
    }
    // A value without a case reads the same as Other.
    return "other";
}

}  // namespace norvane
