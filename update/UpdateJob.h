#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "firmware/FirmwareCatalogue.h"
#include "serial/Clock.h"
#include "serial/PortBackend.h"
#include "update/UpdateOutcome.h"

namespace norvane {

class KT_Comm;

// Receives everything one update run reports, on the thread that runs it,
// as values; the texts for them are made by UpdateStatusTexts.
class UpdateStatusSink {
public:
    virtual ~UpdateStatusSink() = default;
    // A step begins (its percentage is 0).
    virtual void Phase(UpdatePhase phase) = 0;
    // The engine's running byte count with the run's total, once per block.
    virtual void Progress(uint32_t /*bytesSoFar*/, uint32_t /*total*/) {}
    // The settled outcome, exactly once and last, after the port is released.
    virtual void Settled(const UpdateOutcome& outcome) = 0;
};

// Builds the engine on a port path; the default opens the real port.
using EngineFactory =
    std::function<std::unique_ptr<KT_Comm>(const std::string& portPath, Clock& clock)>;

struct UpdateRequest {
    int32_t deviceIndex = 0;
    std::string portPath;
    const FirmwareCatalogue* firmware = nullptr;  // null: the built-in catalogue
    Clock* clock = nullptr;                       // null: the system clock
    // Set from another thread or a signal handler to end the run early.
    const std::atomic<bool>* cancel = nullptr;
    // How often the engine looks at `cancel` while it waits (0: its default).
    uint32_t cancelCheckMs = 0;
    // Optional diagnostics of the serial line: each received byte's trace line,
    // and each block of bytes written.
    std::function<void(const char*)> receiveTrace;
    std::function<void(const uint8_t*, int32_t)> sendTrace;
    // Empty: the engine opens portPath. Tests build it on an in-memory line.
    EngineFactory makeEngine;
};

// Runs one whole update: unpack loader and model image, open the engine on the
// port, program, report. Never throws; every failure becomes one status text
// beginning with "Error: ", and Settled() comes exactly once, last, once the
// engine and with it the port are released. Returns the same settled
// outcome: a run cancelled through the request that did not succeed is
// Interrupted (SettleOutcome), and it says what the device holds.
UpdateOutcome RunUpdate(const UpdateRequest& request, UpdateStatusSink& sink);

}  // namespace norvane
