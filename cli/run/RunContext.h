#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "cli/output/OutputMode.h"
#include "cli/run/DeviceRun.h"
#include "cli/run/RunLog.h"
#include "firmware/DeviceModels.h"
#include "serial/Clock.h"
#include "update/UpdateJob.h"

namespace norvane {

// What every way of running devices (one device, a bench, a station) gets
// from the program around it, made once for the start: the model, how to
// show things, the clock, Ctrl-C, where the records go and how a device's
// engine is made. Not copied: the modes and their devices point into it.
struct RunContext {
    explicit RunContext(const DeviceModel& runModel) : model(runModel) {}
    RunContext(const RunContext&) = delete;
    RunContext& operator=(const RunContext&) = delete;

    const DeviceModel& model;
    std::string programName = "norvane-flash";
    OutputMode mode = OutputMode::Plain;
    bool json = false;  // --json (mode Json; also where results before a run go)
    Clock* clock = &SystemClock();
    const std::atomic<bool>* cancel = nullptr;  // Ctrl-C: ends every run
    // Called once, right before the first device is touched (the program
    // installs its interrupt handlers there).
    std::function<void()> beforeRun;
    // The clock's reading when the program started: trace lines count from it.
    uint32_t traceEpochMs = 0;
    bool trace = false;  // every frame on stderr
    // The terminal's width for the live line, asked at each redraw (empty: a fixed width).
    std::function<int()> columns;
    bool quiet = false;  // --quiet: only errors and the results
    // Where the records go: `record.log` is null until OpenRecords opened the
    // log named on the command line (and stays null without one).
    RunRecordTarget record;
    RunLog log;
    EngineFactory makeEngine;  // empty: the engine opens the real port

    Clock& GetClock() const { return *clock; }

    // A device's request with what is the same for every device of the start.
    DeviceRunRequest Request() const;
};

// The opening every mode shares, after its own option checks: the run log at
// `logPath` (empty: none, and no records) with the record target's host and
// firmware facts, or the report of why it did not open. Returns kExitSuccess, or the
// exit code to end with (nothing may be run then).
int OpenRecords(RunContext& context, const std::string& logPath);

}  // namespace norvane
