#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvane {

// What the report shows, however it was computed (from record files by
// ReportTally, or by the database's views): the text, the JSON and the page
// are all drawn from this.

struct RunCounts {
    uint64_t runs = 0;
    uint64_t successes = 0;
    uint64_t Failures() const { return runs - successes; }
    // Successes per run; nullopt with no runs.
    std::optional<double> Yield() const;
};

struct DurationFigures {
    std::optional<uint64_t> medianMs;  // the runs' durations' 50th and 95th
    std::optional<uint64_t> p95Ms;     // percentiles (a value that occurred)
};

struct Totals {
    RunCounts counts;
    DurationFigures duration;
    std::optional<int64_t> firstStartMs;  // the earliest start and the latest end
    std::optional<int64_t> lastEndMs;     // of the runs counted
    // Good units per hour between those two; nullopt when they coincide.
    std::optional<double> UnitsPerHour() const;
};

struct SlotRow {
    std::string host;   // empty: none in the records
    std::string label;  // the slot's label; empty: none
    std::string place;  // the USB place, else the port
    RunCounts counts;
    std::optional<int64_t> lastFailureMs;  // when the last failure ended
    std::string lastFailureOutcome;
    std::string lastFailureDetail;
};

struct CauseRow {
    std::string outcome;  // "refused", "timeout", ...
    std::string detail;   // the engine's message; empty: none
    uint64_t count = 0;
};

// A slot whose failure rate stands out from the rest (see StandOut.h).
struct StandOutRow {
    size_t slot = 0;  // index into ReportFigures::slots
    uint64_t failures = 0, runs = 0;
    uint64_t restFailures = 0, restRuns = 0;
    std::optional<double> rateRatio;  // nullopt: the rest never failed
    double pValue = 1.0;
};

struct GroupRow {
    std::string key;  // empty: the records name none (no host, no lot)
    RunCounts counts;
    DurationFigures duration;
};

struct HourRow {
    int64_t startMs = 0;  // the hour's start (UTC)
    RunCounts counts;
};

struct HistogramBin {
    uint64_t fromMs = 0;  // durations in [fromMs, toMs)
    uint64_t toMs = 0;
    uint64_t count = 0;
};

// Lines that were not counted, by why.
struct SkippedLines {
    std::string reason;  // "not JSON", "schema version 2.0", "torn last line (no line break)", ...
    uint64_t count = 0;
    std::vector<std::string> where;  // the first few, as "FILE:LINE"
};

enum class GroupBy { None, Host, Lot, Model, Hour, Day };
const char* GroupByName(GroupBy by);

struct ReportFigures {
    std::vector<std::string> sources;  // the files (or the database) read
    uint64_t recordsRead = 0;          // records of a version read, before choosing
    Totals totals;                     // the records chosen
    std::vector<SlotRow> slots;        // by host, label, place
    std::vector<CauseRow> causes;      // most frequent first
    std::vector<StandOutRow> standOut;
    GroupBy groupBy = GroupBy::None;
    std::vector<GroupRow> groups;
    std::vector<HourRow> hours;        // every hour that had a run, in order
    std::vector<HistogramBin> histogram;
    std::vector<SkippedLines> skipped;
    uint64_t SkippedCount() const;
};

// Puts the rows in the report's order (slots by host, label and place, with
// A2 before A10; causes most frequent first; groups by key) and finds the
// slots that stand out.
void OrderFigures(ReportFigures& figures);

// The bins the durations are drawn in: `bins` equal ones from the shortest
// to the longest, their width rounded up to a whole 100 ms.
uint64_t HistogramBinWidth(uint64_t shortestMs, uint64_t longestMs, unsigned bins);

}  // namespace norvane
