#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/ports/PortIdentity.h"
#include "cli/run/DeviceResult.h"
#include "firmware/FirmwareFacts.h"
#include "cli/run/RecordIds.h"
#include "cli/run/RunLog.h"
#include "firmware/DeviceModels.h"
#include "serial/Clock.h"
#include "update/UpdateJob.h"

namespace norvane {

// What one device run shows, called on the thread that runs it. Each way of
// running devices (one device, a bench) has its own; one per device.
class DeviceRunDisplay {
public:
    virtual ~DeviceRunDisplay() = default;
    // Advice before the run starts (the adapter holds replies back), one line.
    virtual void Hint(const std::string& line) = 0;
    // A status the run passes through ("Decompressing Firmware ...",
    // "Connecting to device ...", "Programming ...") with its percentage.
    virtual void Status(const std::string& text, int32_t percent) = 0;
    // The engine's running byte count with the run's total, once per block.
    virtual void Progress(uint32_t bytesSoFar, uint32_t total) = 0;
    // The settled end, called once and last, after the record is on disk
    // (or failed to get there: result.record).
    virtual void Result(const DeviceResult& result) = 0;
};

// Where the records of one start go: the open log, and what is the same for
// every device of that start.
struct RunRecordTarget {
    RunLog* log = nullptr;  // null: no record
    std::string host;
    FirmwareFacts firmware;
    std::string runId = StartRunId();      // one id for every device of this start
    std::string toolVersion = ToolVersion();
};

// One device to program, and the hooks of its run.
struct DeviceRunRequest {
    const DeviceModel* model = nullptr;
    int slot = 1;               // the device's number in this start (a station: its slot's)
    std::string slotLabel;      // the slot's label from a slots file; empty: none
    PortIdentity port;          // where it hangs; `port.path` is what the line opens
    std::string friendlyName;   // the port list's name for it, for the record; empty when not listed
    const std::atomic<bool>* cancel = nullptr;  // set to end the run early
    // How often the engine looks at `cancel` while it waits for a reply;
    // 0: the console's interval (CancelCheckIntervalMs). Each look is a
    // wake-up of the device's thread.
    uint32_t cancelCheckMs = 0;
    Clock* clock = nullptr;     // null: the system clock
    // Trace hook: every frame sent and every byte received, as whole lines
    // ("[    1234 ms] TX 03 09 F4") with the clock's milliseconds since
    // `traceEpochMs`. Empty: no trace.
    std::function<void(const std::string& line)> trace;
    uint32_t traceEpochMs = 0;
    // Record hook: null, or where the run's record goes before its result is shown.
    const RunRecordTarget* record = nullptr;
    // Empty: the engine opens the port. Tests build it on an in-memory line.
    EngineFactory makeEngine;
    // Asked once the outcome is settled, before the record is written: a
    // sentence to put in front of the result's note (a station says that the
    // device was unplugged). Empty function or text: nothing added.
    std::function<std::string(const DeviceResult& result)> settleNote;
    // Asked once the outcome is settled, before the record is written: the
    // exit code the front end will report for `exitCode` (a single run whose
    // standard output has failed says 1), so the record says the same.
    // Empty: the outcome's own.
    std::function<int(int exitCode)> settleExitCode;
};

// Runs one device from the request to its settled result: the adapter hint,
// the update job with its statuses and progress on `display`, the trace, the
// record, and then the result on `display`. Never throws; anything that goes
// wrong around the job still ends in a result.
DeviceResult RunDevice(const DeviceRunRequest& request, DeviceRunDisplay& display) noexcept;

}  // namespace norvane
