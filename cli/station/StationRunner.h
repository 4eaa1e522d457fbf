#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/run/RunContext.h"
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
// A device's run looks at its cancel flag (Ctrl-C, its port gone) this often
// while it waits for a reply. Each look wakes its thread: at 64 devices,
// looks every 10 ms cost more of a core than the replies themselves.
inline constexpr uint32_t kStationCancelCheckMs = 50;

struct StationSettings {
    const RunContext* context = nullptr;  // the model, mode, clock, Ctrl-C (ends the station), records, trace
    std::FILE* out = stdout;
    std::FILE* err = stderr;          // trace lines, each with the slot
    std::vector<AllowRule> allow;
    SlotTable slots;
    int maxParallel = kDefaultMaxParallel;
    PortLister lister;                // null: the system's list
    uint32_t pollMs = kStationPollMs;
    uint32_t openRetryMs = kOpenRetryMs;
};

// Programs every allowed device that is plugged in, each once per plug-in,
// at most `maxParallel` at once, until `cancel` is set; then ends the
// running devices (a record each) and shows the summary. Returns the exit
// code: 1 when a record could not be written (the station stops taking
// devices then), 130 when devices were still running at the stop, 7 when
// some run did not succeed, else 0.
int RunStation(StationSettings settings);

// norvane-flash --station: checks the options, opens the log and the slots
// file, then calls the context's beforeRun and RunStation.
int ProgramStation(const CliOptions& options, RunContext& context);

// Opens the engine as the default does, trying again for `retryMs` while the
// port answers busy or permission denied (and `cancel` is not set).
EngineFactory RetryingOpen(EngineFactory inner, uint32_t retryMs, const std::atomic<bool>* cancel);

}  // namespace norvane
