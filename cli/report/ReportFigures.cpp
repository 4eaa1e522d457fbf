/*
 * Sorts the report's rows and derives figures from the counts: yield, units per hour, skipped
 * lines and the histogram's bin width. Ratios that have no meaning, such as a yield without runs,
 * come back as nullopt rather than zero. OrderFigures belongs after the rows are filled in,
 * because the stand-out rows refer to slots by index.
 */
#include "cli/report/ReportFigures.h"

#include <algorithm>
#include <tuple>

#include "cli/report/StandOut.h"

namespace norvane {

namespace {

// "A2" before "A10": runs of digits compare by their value.
bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0;
    size_t j = 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            size_t endA = i, endB = j;
            while (endA < a.size() && digit(a[endA])) ++endA;
            while (endB < b.size() && digit(b[endB])) ++endB;
            while (i + 1 < endA && a[i] == '0') ++i;  // leading zeros
            while (j + 1 < endB && b[j] == '0') ++j;
            // With leading zeros gone, the longer run is the larger number, so nothing is
            // converted and no length can overflow. "A02" and "A2" compare as equal.
            if (endA - i != endB - j) return endA - i < endB - j;
            const int order = a.compare(i, endA - i, b, j, endB - j);
            if (order != 0) return order < 0;
            i = endA;
            j = endB;
        } else {
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // One text is used up: the one with less left comes first, so "A" sorts before "A1".
    return a.size() - i < b.size() - j;
}

}  // namespace

void OrderFigures(ReportFigures& figures)
{
    std::sort(figures.slots.begin(), figures.slots.end(), [](const SlotRow& a, const SlotRow& b) {
        if (a.host != b.host) return a.host < b.host;
        // Labelled slots first, then those known by their place only.
        if (a.label.empty() != b.label.empty()) return !a.label.empty();
        if (a.label != b.label) return NaturalLess(a.label, b.label);
        return NaturalLess(a.place, b.place);
    });
    std::sort(figures.causes.begin(), figures.causes.end(), [](const CauseRow& a, const CauseRow& b) {
        // The counts are swapped between the two sides, which sorts them downwards while outcome
        // and detail break ties upwards.
        return std::tie(b.count, a.outcome, a.detail) < std::tie(a.count, b.outcome, b.detail);
    });
    std::sort(figures.groups.begin(), figures.groups.end(),
              [](const GroupRow& a, const GroupRow& b) { return a.key < b.key; });
    std::sort(figures.hours.begin(), figures.hours.end(),
              [](const HourRow& a, const HourRow& b) { return a.startMs < b.startMs; });
    // Must follow the sort of the slots; sorting them again afterwards would make the indexes
    // point at other slots.
    figures.standOut = FindStandOutSlots(figures.slots);
}

std::optional<double> RunCounts::Yield() const
{
    if (runs == 0) return std::nullopt;
    return static_cast<double>(successes) / static_cast<double>(runs);
}

std::optional<double> Totals::UnitsPerHour() const
{
    // 90 successes between 08:00 and 10:00 give 90 * 3600000 / 7200000 = 45 per hour.
    if (!firstStartMs || !lastEndMs || *lastEndMs <= *firstStartMs) return std::nullopt;
    return static_cast<double>(counts.successes) * 3600000.0 / static_cast<double>(*lastEndMs - *firstStartMs);
}

uint64_t ReportFigures::SkippedCount() const
{
    uint64_t count = 0;
    for (const SkippedLines& lines : skipped) count += lines.count;
    return count;
}

const char* GroupByName(GroupBy by)
{
    switch (by) {
    case GroupBy::None: return "none";
    case GroupBy::Host: return "host";
    case GroupBy::Lot: return "lot";
    case GroupBy::Model: return "model";
    case GroupBy::Hour: return "hour";
    case GroupBy::Day: return "day";
    }
    return "none";
}

uint64_t HistogramBinWidth(uint64_t shortestMs, uint64_t longestMs, unsigned bins)
{
    // Needs shortestMs <= longestMs and bins above zero. Both ends count, so the longest duration
    // falls inside the last bin; a single duration gives a span of 1 and a width of 100.
    const uint64_t span = longestMs - shortestMs + 1;
    const uint64_t width = (span + bins - 1) / bins;
    return (width + 99) / 100 * 100;
}

}  // namespace norvane
