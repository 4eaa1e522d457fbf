#pragma once

#include <cstdint>
#include <string>

#include "protocol/DeviceHolds.h"
#include "serial/PortBackend.h"

namespace norvane {

// How a run ended, for front ends that say more than the status text
// (the terminal's exit codes and reasons). The window uses only the texts.
enum class UpdateOutcomeKind {
    Success,      // result code 1
    PackageError, // a firmware package did not unpack or parse
    PortError,    // the port could not be opened (see portFailure)
    Refused,      // result code 7
    Timeout,      // result code 6 (no reply in time, or a failed write)
    Busy,         // result code 5
    Interrupted,  // the run was asked to stop (UpdateRequest::cancel) and did not succeed
    Internal,     // result code 4, any other code, or any other exception
};

// The steps a run passes through, in order.
enum class UpdatePhase { Unpacking, Connecting, Programming };

// The settled end of one update run, as RunUpdate returns it.
struct UpdateOutcome {
    UpdateOutcomeKind kind = UpdateOutcomeKind::Internal;
    uint32_t resultCode = 0;       // engine result code, 0 when the engine gave none
    std::string statusText;        // the final status text, as shown by the window
    int32_t percent = 0;           // the percentage shown with it
    std::string detail;            // exception message, if the run ended by one
    // The engine's last failure message, if it gave one: which command or
    // block the device refused ("FlashWrite failed at Segment 1, Write
    // Offset $1f4"), or that a write failed. Never shown as the status.
    std::string engineMessage;
    PortOpenFailure portFailure = PortOpenFailure::None;
    // The system's own words for a port failure of the Other kind.
    std::string portSystemText;
    // What the device holds at the end, from the engine's own sending.
    DeviceHolds deviceHolds = DeviceHolds::Untouched;
};

// The cancel rule, applied once by the job: a run that was asked to stop
// and did not succeed counts as interrupted, whatever ended it (the request
// itself, or a refusal or time-out that came first).
UpdateOutcome SettleOutcome(UpdateOutcome outcome, bool cancelRequested);

// What says more about a failure than its status text: the engine's own
// message where it gave one, else the exception's; empty for neither.
const std::string& FailureDetail(const UpdateOutcome& outcome);

}  // namespace norvane
