/*
 * Maps outcomes and port failures to process exit codes and to fixed words. The functions keep no
 * state and return string literals, so callers never free the names.
 */
#include "cli/run/ExitCodes.h"

namespace norvane {

int ExitCodeForOutcome(UpdateOutcomeKind kind)
{
    switch (kind) {
    case UpdateOutcomeKind::Success: return kExitSuccess;
    case UpdateOutcomeKind::PackageError: return kExitPackage;
    case UpdateOutcomeKind::PortError: return kExitPort;
    case UpdateOutcomeKind::Refused: return kExitRefused;
    case UpdateOutcomeKind::Timeout: return kExitTimeout;
    case UpdateOutcomeKind::Interrupted: return kExitInterrupted;
    // Busy and Internal share one exit code; OutcomeKindName still tells them apart.
    case UpdateOutcomeKind::Busy:
    case UpdateOutcomeKind::Internal: return kExitInternal;
    }
    // The switch has no default, so a compiler can warn when a new kind is not handled. A value
    // that matches no case counts as an internal error, never as success.
    return kExitInternal;
}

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
    // Same word as Internal, in step with the fallback exit code.
    return "internal-error";
}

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
    // Keeps the result a valid string for an unlisted value, so callers need no null check.
    return "other";
}

}  // namespace norvane
