#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cli/report/ReportFigures.h"
#include "cli/report/ReportRecord.h"

namespace norvane {

// The durations seen, as counts per millisecond value: exact percentiles in
// memory that grows with the distinct values, not with the runs.
class DurationCounts {
public:
    void Add(uint64_t ms) { ++counts_[ms]; }
    DurationFigures Figures() const;
    std::vector<HistogramBin> Histogram(unsigned bins) const;

private:
    std::unordered_map<uint64_t, uint64_t> counts_;
};

// Adds up records one at a time into the report's figures.
class ReportTally {
public:
    explicit ReportTally(GroupBy groupBy) : groupBy_(groupBy) {}
    void Add(const ReportRecord& record);
    // The figures in their order, with the slots that stand out.
    void Finish(ReportFigures& figures) const;

private:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    template <typename Value>
    using TextMap = std::unordered_map<std::string, Value, StringHash, std::equal_to<>>;

    struct Group {
        RunCounts counts;
        DurationCounts durations;
    };

    GroupBy groupBy_;
    Totals totals_;
    DurationCounts durations_;
    TextMap<SlotRow> slots_;
    TextMap<uint64_t> causes_;
    TextMap<Group> groups_;
    std::map<int64_t, RunCounts> hours_;
    std::string key_;  // reused for each record's keys
};

}  // namespace norvane
