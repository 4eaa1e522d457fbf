/*
 * Turns one progress sample into a line of text: a bar, a percentage, the byte counts, the rate
 * and the time left. Both line formatters get their texts from Fields and join them with
 * BarAndPercent and Tail; one uses the bar width it is given, the other looks for the fullest line
 * that fits the terminal. Nothing is kept between calls, so a line depends on its sample and width
 * alone.
 */
#include "cli/output/ProgressLine.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace norvane {

namespace {

constexpr uint64_t kBytesPerKiB = 1024;
constexpr uint64_t kBytesPerMiB = 1024 * 1024;
constexpr uint64_t kMsPerSecond = 1000;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint64_t kSecondsPerHour = 3600;

// Rounds down, so 100 appears only once all bytes are sent: 48128 of 114586 gives 42. A total of 0
// gives 0 instead of a division by zero, and a count above the total is held at 100, which
// BarAndPercent depends on.
uint32_t Percent(const ProgressSample& sample)
{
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

// The hours appear only from 3600 seconds on, and the leading field is never padded: 3723 gives
// 1:02:03, 3599 gives 59:59 and 7 gives 0:07.
std::string FormatDuration(uint64_t seconds)
{
    char text[32];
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

namespace {

// The fields after the bar and the percentage.
struct ProgressFields {
    std::string bytes;  // "47.0 KiB / 111.9 KiB"
    std::string rate;   // "9.8 KiB/s"
    std::string left;   // "0:07 left"
};

ProgressFields Fields(const ProgressSample& sample)
{
    ProgressFields fields;
    fields.bytes = FormatByteCount(sample.bytesSent) + " / " + FormatByteCount(sample.bytesTotal);
    // This also guards the divisions below: the rate divides by elapsedMs and the time left by
    // bytesSent, so neither may be 0.
    const bool measurable = sample.elapsedMs >= kMinRateWindowMs && sample.bytesSent > 0;
    if (!measurable) {
        fields.rate = "-- KiB/s";
        fields.left = "--:-- left";
        return fields;
    }
    // Widened before the multiplication, as bytesSent * 1000 passes 32 bits from about 4.3 million
    // bytes on. 48128 bytes in 4800 ms give 10026 a second, shown as 9.8 KiB/s.
    const uint64_t bytesPerSecond = static_cast<uint64_t>(sample.bytesSent) * kMsPerSecond / sample.elapsedMs;
    fields.rate = FormatByteCount(bytesPerSecond) + "/s";
    // Held at 0 when more was sent than the total; the unsigned subtraction would wrap to a huge
    // time left.
    const uint64_t remaining = sample.bytesSent < sample.bytesTotal ? sample.bytesTotal - sample.bytesSent : 0;
    // Round up so the line never claims 0:00 while bytes are still to go.
    const uint64_t remainingMs = remaining * sample.elapsedMs;
    // Adding the divisor less one rounds up. With 48128 of 114586 bytes sent in 4800 ms, 66458
    // remain: 318998400 / 48128000 is 6.6, shown as 0:07. With nothing remaining it gives exactly
    // 0.
    const uint64_t secondsLeft = (remainingMs + sample.bytesSent * kMsPerSecond - 1) / (sample.bytesSent * kMsPerSecond);
    fields.left = FormatDuration(secondsLeft) + " left";
    return fields;
}

// "[####....] " and the percentage, "  42%".
std::string BarAndPercent(uint32_t percent, int barWidth)
{
    const int width = barWidth > 0 ? barWidth : 1;
    // A width of 24 at 42 % gives 10 filled and 14 empty cells. percent must not exceed 100, or
    // width - filled turns negative and becomes an enormous count in the append below.
    const int filled = static_cast<int>(static_cast<uint64_t>(width) * percent / 100);
    std::string line = "[";
    line.append(static_cast<size_t>(filled), '#');
    line.append(static_cast<size_t>(width - filled), '.');
    line += "] ";
    char field[16];
    std::snprintf(field, sizeof field, "%3u%%", percent);
    return line + field;
}

// Puts three blanks before each part, so an empty list gives an empty tail and the line ends at
// the percentage. The pointers must stay valid during the call; the callers point into their local
// Fields result.
std::string Tail(const std::vector<const std::string*>& parts)
{
    std::string tail;
    for (const std::string* part : parts) tail += "   " + *part;
    return tail;
}

}  // namespace

std::string FormatProgressLine(const ProgressSample& sample, int barWidth)
{
    const ProgressFields fields = Fields(sample);
    return BarAndPercent(Percent(sample), barWidth) + Tail({&fields.bytes, &fields.rate, &fields.left});
}

std::string FitProgressLine(const ProgressSample& sample, int columns)
{
    const int usable = (columns > 0 ? columns : kAssumedTerminalColumns) - 1;
    const ProgressFields fields = Fields(sample);
    // Ordered from the fullest line to the bare bar, and the first that leaves room for the
    // narrowest bar wins. The empty last entry is accepted at any width, so the loop always
    // returns a line.
    const std::vector<std::vector<const std::string*>> choices{
        {&fields.bytes, &fields.rate, &fields.left}, {&fields.bytes, &fields.left}, {&fields.left}, {}};
    // "[" + bar + "] " + "100%"
    constexpr int kAroundBar = 7;
    for (const auto& parts : choices) {
        const std::string tail = Tail(parts);
        // With 80 columns, 79 are usable; a tail of 47 characters leaves 79 - 7 - 47 = 25 for the
        // bar. With 60 columns only 5 would be left, so the rate is dropped, the tail shrinks to
        // 35 and the bar gets 17.
        const int room = usable - kAroundBar - static_cast<int>(tail.size());
        if (room >= kMinProgressBarWidth || parts.empty()) {
            // The lower bound is 1, not kMinProgressBarWidth, because the bare bar is taken even
            // where less room is left. Only then can the line still be too long and need the cut
            // below.
            const int bar = std::clamp(room, 1, kMaxProgressBarWidth);
            std::string line = BarAndPercent(Percent(sample), bar) + tail;
            if (static_cast<int>(line.size()) > usable && usable > 0) line.resize(static_cast<size_t>(usable));
            return line;
        }
    }
    return {};
}

}  // namespace norvane
