#pragma once

#include <cstdint>
#include <string>

#include "protocol/CommState.h"
#include "update/UpdateOutcome.h"

namespace norvane {

// The status texts of an update run, used by every front end.
inline constexpr const char* kStatusDecompressing = "Decompressing Firmware ...";
inline constexpr const char* kStatusConnecting = "Connecting to device ...";
inline constexpr const char* kStatusProgramming = "Programming ...";
inline constexpr const char* kErrorPrefix = "Error: ";

// The status text of a step: one of the three above.
const char* PhaseText(UpdatePhase phase);

// True for the statuses a run passes through (the three above); any other
// is a result.
bool IsRunningStatus(const std::string& text);

// What the user sees for one result code.
struct ResultStatus {
    const char* text;
    int32_t percent;
    UpdateOutcomeKind kind;
};

// Text, percentage and outcome kind of an engine result code; every code
// that is not 1, 5, 6 or 7 counts as an internal error.
ResultStatus ResultCodeStatus(uint32_t resultCode);

// bytesSoFar * 100 / total, rounded down. The product is taken in 64 bits so
// images above 42.9 MB do not wrap; a total of 0 gives 0, and a count past
// the total gives 100.
int32_t ProgressPercent(uint32_t bytesSoFar, uint32_t total);

}  // namespace norvane
