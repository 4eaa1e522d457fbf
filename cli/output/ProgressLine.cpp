/*
 * Turns one progress sample into a line of text with bar, percentage, byte counts, rate and time
 * left. `FormatProgressLine` puts the pieces together from `Percent`, `FormatByteCount` and
 * `FormatDuration`. No state is kept between calls, so the rate is the average over the whole
 * elapsed time, not the current speed.
 */
#include "cli/output/ProgressLine.h"

#include <cstdio>

namespace norvane {

namespace {

constexpr uint64_t kBytesPerKiB = 1024;
constexpr uint64_t kBytesPerMiB = 1024 * 1024;
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint64_t kSecondsPerHour = 3600;

uint32_t Percent(const ProgressSample& sample)
{
    // An unknown or empty total reads 0 % and avoids a division by zero. The count is then capped
    // at the total, so the bar cannot overrun its width, and multiplied in 64 bits, since 32 would
    // overflow above about 42.9 million bytes.
    if (sample.bytesTotal == 0) return 0;
    const uint64_t sent = sample.bytesSent < sample.bytesTotal ? sample.bytesSent : sample.bytesTotal;
    return static_cast<uint32_t>(sent * 100 / sample.bytesTotal);
}

}  // namespace

std::string FormatByteCount(uint64_t bytes)
{
    char text[32];
    if (bytes < kBytesPerKiB) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    } else if (bytes < kBytesPerMiB) {
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / kBytesPerKiB);
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / kBytesPerMiB);
    }
    return text;
}

std::string FormatDuration(uint64_t seconds)
{
    char text[32];
    // For example, 3723 seconds give 1 hour, 123 / 60 = 2 minutes and 3 seconds: "1:02:03".
    const unsigned long long hours = seconds / kSecondsPerHour;
    const unsigned long long minutes = (seconds % kSecondsPerHour) / kSecondsPerMinute;
    const unsigned long long secs = seconds % kSecondsPerMinute;
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%llu:%02llu", minutes, secs);
    }
    return text;
}

std::string FormatProgressLine(const ProgressSample& sample, int barWidth)
{
    const uint32_t percent = Percent(sample);
    const int width = barWidth > 0 ? barWidth : 1;
    // Rounds down, so the bar is full only at 100 %: width 24 at 42 % gives 1008 / 100 = 10 marks.
    const int filled = static_cast<int>(static_cast<uint64_t>(width) * percent / 100);

    std::string line = "[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '.');
    line += "] ";

    char field[64];
    std::snprintf(field, sizeof field, "%3u%%", percent);
    line += field;
    line += "   " + FormatByteCount(sample.bytesSent) + " / " + FormatByteCount(sample.bytesTotal);

    // Both conditions also guard the divisions below, by elapsed time and by bytes sent.
    const bool measurable = sample.elapsedMs >= kMinRateWindowMs && sample.bytesSent > 0;
    if (!measurable) {
        line += "   -- KiB/s   --:-- left";
        return line;
    }
    const uint64_t bytesPerSecond = static_cast<uint64_t>(sample.bytesSent) * kMsPerSecond / sample.elapsedMs;
    line += "   " + FormatByteCount(bytesPerSecond) + "/s";
    const uint64_t remaining = sample.bytesSent < sample.bytesTotal ? sample.bytesTotal - sample.bytesSent : 0;
    // Round up so the line never claims 0:00 while bytes are still to go.
    const uint64_t remainingMs = remaining * sample.elapsedMs;
    // Time left is remaining * elapsed / sent; adding the divisor less one rounds it up. With 1000
    // bytes sent in 1000 ms and 2500 to go, 3499999 / 1000000 gives 3 seconds, not 2.
    const uint64_t secondsLeft = (remainingMs + sample.bytesSent * kMsPerSecond - 1) / (sample.bytesSent * kMsPerSecond);
    line += "   " + FormatDuration(secondsLeft) + " left";
    return line;
}

}  // namespace norvane
