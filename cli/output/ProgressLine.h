#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// One reading of a run's progress: bytes counted by the engine so far, the
// run's total and the time since the first block was counted.
struct ProgressSample {
    uint32_t bytesSent = 0;
    uint32_t bytesTotal = 0;
    uint32_t elapsedMs = 0;
};

inline constexpr int kProgressBarWidth = 24;
// Below this much elapsed time the rate is too noisy to show.
inline constexpr uint32_t kMinRateWindowMs = 500;

// "[##########..............]  42%   47.0 KiB / 111.9 KiB   9.8 KiB/s   0:07 left"
// The rate and time left read "--" until there is enough to measure.
std::string FormatProgressLine(const ProgressSample& sample, int barWidth = kProgressBarWidth);

// The progress line for a terminal `columns` wide (0: not known, taken as
// 80): it leaves the last column free, so the terminal never wraps it. The
// bar takes what is left over, from kMinProgressBarWidth to
// kMaxProgressBarWidth; where even the narrowest bar does not fit, the rate
// goes first, then the byte counts, then the time left.
inline constexpr int kMinProgressBarWidth = 10;
inline constexpr int kMaxProgressBarWidth = 50;
inline constexpr int kAssumedTerminalColumns = 80;
std::string FitProgressLine(const ProgressSample& sample, int columns);

// "512 B", "111.9 KiB", "1.5 MiB".
std::string FormatByteCount(uint64_t bytes);
// "0:07", "12:34", "1:02:03".
std::string FormatDuration(uint64_t seconds);

}  // namespace norvane
