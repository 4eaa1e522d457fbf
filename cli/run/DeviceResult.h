#pragma once

#include <cstdint>
#include <string>

#include "update/UpdateOutcome.h"

namespace norvane {

// What became of a run's record.
enum class RecordState {
    NotKept,  // no run log this start
    Written,  // on disk before the result was shown
    Lost,     // the log did not take it (see DeviceResult::logError)
};

// How one device run ended, settled: what every display shows and the exit
// code is made of.
struct DeviceResult {
    int slot = 0;
    std::string port;
    std::string serialNumber;  // USB serial, empty when unknown
    UpdateOutcome outcome;     // as the update job returned it
    int32_t finalPercent = 0;  // the percentage shown with the final status
    int exitCode = 0;          // the exit code of this device alone
    uint64_t durationMs = 0;
    std::string note;          // the device's state after an interruption or a failure after Erase
    RecordState record = RecordState::NotKept;
    std::string logError;      // why the record was lost

    bool RecordLost() const { return record == RecordState::Lost; }
};

}  // namespace norvane
