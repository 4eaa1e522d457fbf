#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/output/AsyncWriter.h"
#include "cli/output/OutputMode.h"
#include "cli/run/DeviceResult.h"

namespace norvane {

enum class SlotState { Empty, Ignored, Waiting, Programming, Done, Failed };

// One slot of the station as the technician sees it, and its tally.
struct StationSlotView {
    int number = 0;
    std::string label;         // from the slots file; empty: none
    std::string port;          // the port last seen in the slot
    std::string place;         // its USB place; empty when not known
    SlotState state = SlotState::Empty;
    int32_t percent = 0;
    std::string text;          // why it was ignored, the running status, or the last result
    int programmed = 0;
    int failed = 0;
    std::string lastResult;    // "success", "unplugged", "timeout", ...
};

// The station's tally at the end.
struct StationTotals {
    int programmed = 0;
    int failed = 0;
    uint64_t elapsedMs = 0;
    double PerHour() const;
};

// "waiting", "programming 42%", "done - unplug", "ignored: <why>", ...
std::string StationStateText(const StationSlotView& view);
// "A1  waiting", "A1  programming 42%", "A1  done - unplug", "A1  failed - unplug to retry"
std::string FormatStationLine(const StationSlotView& view);
// The summary table, one line per slot, and the totals line with the rate per hour.
std::string FormatStationSummary(const std::vector<StationSlotView>& slots, const StationTotals& totals);
// {"event":"summary","exitCode":..,"programmed":..,"failed":..,"elapsedMs":..,"perHour":..,"slots":[...]}
std::string StationSummaryJson(const std::vector<StationSlotView>& slots, const StationTotals& totals, int exitCode);

// The one writer of a station's output. On a terminal it keeps one line per
// slot and a totals line, redrawn in place; off a terminal every change is
// a line of its own ("[A1 /dev/ttyUSB0] done - unplug"), with --json one
// object per event. Safe to call from the station and the device threads.
class StationDisplay {
public:
    // `err` takes the lines on their own with --json, so `out` stays JSON Lines.
    StationDisplay(std::FILE* out, OutputMode mode, std::FILE* err = stderr);

    // Quiet: off a terminal, the slots' changes are not written (results,
    // messages and the summary are).
    void SetQuiet(bool quiet) { quiet_ = quiet; }

    // A slot's view changed: `view` is what it shows now. `event` names the
    // change for the event lines ("appeared", "ignored", "status", "gone").
    void Update(const StationSlotView& view, const std::string& event);
    // A device's settled result (its record is written by then).
    void Result(const StationSlotView& view, const DeviceResult& result, bool unplugged);
    // A line on its own (an error, a note) above the live block; on `err`
    // with --json.
    void Message(const std::string& line);
    // Live mode: draws the block again when something changed.
    void Redraw(const StationTotals& totals);
    // The summary; the live block stays above it.
    void Summary(const std::vector<StationSlotView>& slots, const StationTotals& totals, int exitCode);
    // Writes what is queued.
    void Drain();

private:
    std::string EventJson(const StationSlotView& view, const std::string& event) const;
    std::string Prefix(const StationSlotView& view) const;
    std::string BlockLocked(const StationTotals& totals);

    std::mutex mutex_;
    OutputMode mode_;
    bool quiet_ = false;
    AsyncWriter writer_;
    std::FILE* err_;
    std::map<int, StationSlotView> slots_;
    std::map<int, int32_t> lastStep_;  // plain mode: the last 10 % step shown per slot
    size_t drawnLines_ = 0;
    bool dirty_ = true;
};

}  // namespace norvane
