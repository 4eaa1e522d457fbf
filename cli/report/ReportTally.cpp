/*
 * Filters run records and adds them up into the figures of a report. ReportFilter::Takes and
 * ReportTally::Add are separate steps: Add counts whatever it is given, so the filter has to be
 * applied before it. Each record updates the totals, its slot, its hour and, where they apply, its
 * cause and its group, in maps that live as long as the tally. Finish then copies these into plain
 * rows, works out the percentiles and histogram, and has the rows put in order.
 */
#include "cli/report/ReportTally.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/output/UtcTime.h"
#include "cli/report/ReportFilter.h"

namespace norvane {

namespace {

constexpr char kSeparator = '\x1f';  // between the parts of a key; no record text holds it unescaped
constexpr int64_t kHourMs = 3600000;
constexpr int64_t kDayMs = 24 * kHourMs;

// Rounds down for negative times too, where plain division would round towards zero: with a unit
// of 3600000, -1 gives -3600000 and not 0.
int64_t FloorTo(int64_t ms, int64_t unit)
{
    return (ms >= 0 ? ms / unit : (ms - unit + 1) / unit) * unit;
}

bool Contains(const std::vector<std::string>& values, std::string_view value)
{
    return std::find(values.begin(), values.end(), value) != values.end();
}

// Calls `make` only for a key not yet in the map. The reference stays valid when later entries are
// added, since an unordered_map does not move its elements.
template <typename Map, typename Make>
auto& Entry(Map& map, const std::string& key, Make make)
{
    auto found = map.find(std::string_view(key));
    if (found == map.end()) found = map.emplace(key, make()).first;
    return found->second;
}

void Count(RunCounts& counts, bool success)
{
    ++counts.runs;
    if (success) ++counts.successes;
}

}  // namespace

// Times are judged by the end of the run, from since up to but not including until, so a run that
// began before since can still count. Values within a list are alternatives; the separate limits
// must all hold.
bool ReportFilter::Takes(const ReportRecord& record) const
{
    if (sinceMs && record.endMs < *sinceMs) return false;
    if (untilMs && record.endMs >= *untilMs) return false;
    if (!hosts.empty() && !Contains(hosts, record.host)) return false;
    if (!lots.empty() && !Contains(lots, record.lot)) return false;
    if (!models.empty() && !Contains(models, record.model)) return false;
    return true;
}

// With one run of 100 ms, one of 200 and two of 300, the median has rank 2 and is 200; the 95th
// percentile has rank ceil(3.8) = 4 and is 300. Without runs both figures stay empty.
DurationFigures DurationCounts::Figures() const
{
    DurationFigures figures;
    if (counts_.empty()) return figures;
    std::vector<std::pair<uint64_t, uint64_t>> sorted(counts_.begin(), counts_.end());
    std::sort(sorted.begin(), sorted.end());
    uint64_t total = 0;
    for (const auto& [ms, count] : sorted) total += count;
    // The first value at or past the fraction of the runs, the way SQL's
    // percentile_disc counts, so the files and the database agree.
    auto at = [&](double fraction) {
        const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(fraction * static_cast<double>(total))));
        uint64_t seen = 0;
        for (const auto& [ms, count] : sorted) {
            seen += count;
            if (seen >= rank) return ms;
        }
        return sorted.back().first;
    };
    figures.medianMs = at(0.5);
    figures.p95Ms = at(0.95);
    return figures;
}

std::vector<HistogramBin> DurationCounts::Histogram(unsigned bins) const
{
    std::vector<HistogramBin> histogram;
    if (counts_.empty()) return histogram;
    uint64_t shortest = UINT64_MAX;
    uint64_t longest = 0;
    for (const auto& [ms, count] : counts_) {
        shortest = std::min(shortest, ms);
        longest = std::max(longest, ms);
    }
    // Starts the bins on a full 100 ms, so a shortest run of 1234 gives 1200.
    const uint64_t from = shortest / 100 * 100;
    const uint64_t width = HistogramBinWidth(from, longest, bins);
    // The extra bin holds the longest run: from 1200 to 3100 with a width of 100 makes 19 + 1 = 20
    // bins, and 3100 falls into index 19. The last loop relies on this to stay in range.
    histogram.resize((longest - from) / width + 1);
    for (size_t i = 0; i < histogram.size(); ++i) {
        histogram[i].fromMs = from + i * width;
        histogram[i].toMs = from + (i + 1) * width;
    }
    for (const auto& [ms, count] : counts_) histogram[(ms - from) / width].count += count;
    return histogram;
}

void ReportTally::Add(const ReportRecord& record)
{
    const bool success = record.Success();
    Count(totals_.counts, success);
    durations_.Add(record.durationMs);
    if (!totals_.firstStartMs || record.startMs < *totals_.firstStartMs) totals_.firstStartMs = record.startMs;
    if (!totals_.lastEndMs || record.endMs > *totals_.lastEndMs) totals_.lastEndMs = record.endMs;

    // The separators keep neighbouring parts apart; without them "ab" + "c" and "a" + "bc" would
    // be one slot.
    key_.assign(record.host).append(1, kSeparator).append(record.slotLabel).append(1, kSeparator).append(record.Place());
    // The row copies the record's texts, because its views end with the line they point into.
    SlotRow& slot = Entry(slots_, key_, [&] {
        SlotRow row;
        row.host = record.host;
        row.label = record.slotLabel;
        row.place = record.Place();
        return row;
    });
    Count(slot.counts, success);
    if (!success) {
        // Records may come in any time order. On equal end times the one added later wins.
        if (!slot.lastFailureMs || record.endMs >= *slot.lastFailureMs) {
            slot.lastFailureMs = record.endMs;
            slot.lastFailureOutcome = record.outcome;
            slot.lastFailureDetail = record.detail;
        }
        // Reusing the buffer is fine here, as the slot map holds its own copy of the earlier key.
        key_.assign(record.outcome).append(1, kSeparator).append(record.detail);
        ++Entry(causes_, key_, [] { return uint64_t{0}; });
    }

    // The hour is that of the run's end, matching the time the filter tests.
    Count(hours_[FloorTo(record.endMs, kHourMs)], success);

    if (groupBy_ == GroupBy::None) return;
    switch (groupBy_) {
    case GroupBy::Host: key_.assign(record.host); break;
    case GroupBy::Lot: key_.assign(record.lot); break;
    case GroupBy::Model: key_.assign(record.model); break;
    // Cuts the time after the hour and closes it again, giving keys like "2027-01-04T08:00Z".
    case GroupBy::Hour: key_ = UtcTimeText(FloorTo(record.endMs, kHourMs)).substr(0, 13) + ":00Z"; break;
    case GroupBy::Day: key_ = UtcTimeText(FloorTo(record.endMs, kDayMs)).substr(0, 10); break;
    case GroupBy::None: break;
    }
    Group& group = Entry(groups_, key_, [] { return Group{}; });
    Count(group.counts, success);
    group.durations.Add(record.durationMs);
}

// Replaces the rows it fills and leaves the tally as it was. Sources, records read and skipped
// lines are not set here.
void ReportTally::Finish(ReportFigures& figures) const
{
    figures.totals = totals_;
    figures.totals.duration = durations_.Figures();
    figures.histogram = durations_.Histogram(20);
    figures.slots.clear();
    for (const auto& [key, row] : slots_) figures.slots.push_back(row);
    figures.causes.clear();
    for (const auto& [key, count] : causes_) {
        // The outcome is one of a few names; the detail, after it, may hold anything.
        const size_t separator = key.find(kSeparator);
        figures.causes.push_back(CauseRow{key.substr(0, separator), key.substr(separator + 1), count});
    }
    figures.groupBy = groupBy_;
    figures.groups.clear();
    for (const auto& [key, group] : groups_) {
        figures.groups.push_back(GroupRow{key, group.counts, group.durations.Figures()});
    }
    figures.hours.clear();
    for (const auto& [start, counts] : hours_) figures.hours.push_back(HourRow{start, counts});
    // Must come after all rows are in, since the unordered maps hand them over in no fixed order.
    OrderFigures(figures);
}

}  // namespace norvane
