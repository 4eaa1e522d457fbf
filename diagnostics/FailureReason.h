#pragma once

#include <string>

#include "serial/UucpLock.h"
#include "update/UpdateOutcome.h"

namespace norvane {

// The one line both front ends show under a failed run's status text: why
// it failed and what to do, for a user at the machine. The status text
// itself stays the system's own; this line only adds to it.

// What the line is made from besides the outcome.
struct FailureContext {
    std::string portPath;       // the port the run used
    std::string portText;       // the port as the user should read it (printable); empty: portPath
    bool flashTouched = false;  // the device's flash was erased or partly written
    // Where the line looks for who holds a port; tests pass fixtures.
    std::string procRoot = "/proc";
    int ownPid = 0;
};

// The reason and its fix in one line; for a run that failed after Erase it
// ends with ErasedDeviceNote(). Empty for a success, and for an interruption
// without a touched flash (the front end says what it did). Never throws.
std::string FailureReasonLine(const UpdateOutcome& outcome, const FailureContext& context) noexcept;

// "The device's flash is erased or partly written: it must be programmed
// again before use."
const char* ErasedDeviceNote();

// The platform's part of a port-open failure's line (per-OS file): what to do
// about `failure` on `portPath`, whole sentences ("Held by PID 1234
// (minicom); close that program and try again."). Empty
// when there is nothing to add.
std::string PortFailureFix(PortOpenFailure failure, const FailureContext& context);

}  // namespace norvane
