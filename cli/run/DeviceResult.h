#pragma once

#include <cstdint>
#include <string>

#include "update/UpdateOutcome.h"

namespace norvane {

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
    std::string note;          // the device's state after an interruption
    bool logged = true;        // false: its log record could not be written
    std::string logError;      // why not, when !logged
};

}  // namespace norvane
