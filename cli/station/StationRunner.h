#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/output/OutputMode.h"
#include "cli/run/DeviceRun.h"
#include "cli/run/FrontEnd.h"
#include "cli/station/AllowList.h"
#include "cli/station/SlotTable.h"
#include "cli/station/StationPorts.h"

namespace norvane {

// A USB hub shares its power among its ports, and a bus-powered 4-port hub
// is the common case on a bench: four devices at once unless told otherwise.
inline constexpr int kDefaultMaxParallel = 4;
inline constexpr int kMaxMaxParallel = 64;
// The port list is read this often; a device is opened within about this
// long of its port appearing.
inline constexpr uint32_t kStationPollMs = 100;
// A port that has just appeared may refuse for a moment (permissions being
// applied, a modem manager probing it): opening is tried again this long.
inline constexpr uint32_t kOpenRetryMs = 2000;
inline constexpr uint32_t kOpenRetryStepMs = 50;

struct StationSettings {
    int deviceIndex = 0;
    OutputMode mode = OutputMode::Plain;
    bool quiet = false;  // off a terminal: results, messages and the summary only
    std::FILE* out = stdout;
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C: ends the station
    RunLog* log = nullptr;
    std::string host;
    FirmwareFacts firmware;
    std::vector<AllowRule> allow;
    SlotTable slots;
    int maxParallel = kDefaultMaxParallel;
    PortLister lister;                // null: the system's list
    uint32_t pollMs = kStationPollMs;
    uint32_t openRetryMs = kOpenRetryMs;
    bool trace = false;               // frames on `err`, each line with the slot
    std::FILE* err = stderr;
    uint32_t traceEpochMs = 0;
    EngineFactory makeEngine;         // tests; empty: the real port
};

// Programs every allowed device that is plugged in, each once per plug-in,
// at most `maxParallel` at once, until `cancel` is set; then ends the
// running devices (a record each) and shows the summary. Returns the exit
// code: 1 when a record could not be written (the station stops taking
// devices then), 130 when devices were still running at the stop, 7 when
// some run did not succeed, else 0.
int RunStation(StationSettings settings);

// norvane-flash --station: checks the options, opens the log and the slots
// file, then calls the front end's beforeRun and RunStation.
int ProgramStation(const CliOptions& options, const FrontEnd& frontEnd);

// Opens the engine as the default does, trying again for `retryMs` while the
// port answers busy or permission denied (and `cancel` is not set).
EngineFactory RetryingOpen(EngineFactory inner, uint32_t retryMs, const std::atomic<bool>* cancel);

}  // namespace norvane
