#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/run/DeviceResult.h"

namespace norvane {

// What the terminal shows for one device of a bench run.
struct SlotView {
    int slot = 0;
    std::string port;
    std::string status;          // the latest running status
    bool progressSeen = false;
    uint32_t bytesSent = 0;
    uint32_t bytesTotal = 0;
    uint64_t progressStartMs = 0;
    bool done = false;
    std::string result;          // the final status text, once done
};

// Widest port column of the redrawn lines; longer paths keep their end.
inline constexpr size_t kBenchPortColumnMax = 24;
// Redrawn lines stay within this many columns so that none wraps on an
// 80-column terminal (a wrapped line would break the redraw).
inline constexpr size_t kBenchLineMax = 79;

// " 2  /dev/ttyUSB1  [########........]  50%   9.8 KiB/s  Programming ..."
// before the first block: the status; when done: the result.
std::string FormatBenchLine(const SlotView& view, uint64_t nowMs, size_t portWidth);
// The port as shown in a column at most `width` wide: "..." and its end.
std::string FitPort(const std::string& port, size_t width);

// The summary table (slot, port, USB serial, result, time) and a count line.
std::string FormatSummaryTable(const std::vector<DeviceResult>& results);
// The final --json object: {"event":"summary","exitCode":..,"succeeded":..,
// "failed":..,"devices":[...],"rerun":..}; "rerun" is null when all succeeded.
std::string SummaryJson(const std::vector<DeviceResult>& results, int exitCode, const std::string& rerun);
// The per-device --json result object with "slot" and "port" first.
std::string DeviceResultJson(const DeviceResult& result);

// Off a terminal: the lines of one device's events, prefixed with its slot
// and port ("[2 /dev/ttyUSB1] Programming ... 40%"), or with --json one
// object per status carrying "slot" and "port". One per device; not shared.
class DeviceEventLines {
public:
    DeviceEventLines(int slot, std::string port, bool json);

    // The line for a running status; empty when there is nothing new (a
    // repeat, or less than a 10 % step without --json). Results are not
    // printed here: they come after the run is logged.
    std::string Status(const std::string& text, int32_t percent, uint32_t bytesSent, uint32_t bytesTotal,
                       bool progressSeen);
    // The plain line that starts with this device's prefix.
    std::string Prefixed(const std::string& text) const;

private:
    int slot_;
    std::string port_;
    bool json_;
    std::string lastText_;
    int32_t lastPercent_ = -1;
    int32_t lastStep_ = -1;
};

}  // namespace norvane
