/*
 * Streams record files line by line through one parser, one set of seen ids and one tally, so
 * duplicates are caught across files as well as within one. Each line that is not blank ends up
 * either read as a record or counted as skipped under a reason. GoodUnitsInLog runs the same path
 * over a single log, filtered to one lot.
 */
#include "cli/report/RecordFiles.h"

#include <map>

#include <sys/stat.h>

#include "cli/report/EventIdSet.h"
#include "cli/report/LineSource.h"
#include "cli/report/LotProgress.h"
#include "cli/report/RecordParser.h"
#include "cli/report/ReportTally.h"

namespace norvane {

namespace {

constexpr size_t kPlacesNamed = 5;  // "FILE:LINE" kept per reason
constexpr const char* kDuplicateReason = "a copy of an earlier record (the same event_id)";

class SkipCounter {
public:
    void Skip(const std::string& reason, const std::string& file, uint64_t line)
    {
        // The first use of a reason creates its entry with a zero count. The count goes on past
        // kPlacesNamed, and only the list of places stops: 8 bad lines give a count of 8 and 5
        // places.
        SkippedLines& lines = byReason_[reason];
        if (lines.count++ == 0) lines.reason = reason;
        if (lines.where.size() < kPlacesNamed) lines.where.push_back(file + ":" + std::to_string(line));
    }
    std::vector<SkippedLines> Lines() const
    {
        std::vector<SkippedLines> lines;
        for (const auto& [reason, skipped] : byReason_) lines.push_back(skipped);
        return lines;
    }

private:
    std::map<std::string, SkippedLines> byReason_;
};

bool Blank(std::string_view line)
{
    return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

ReportFigures ReportFromFiles(const std::vector<std::string>& paths, const ReportFilter& filter, GroupBy groupBy,
                              std::vector<std::string>& errors)
{
    ReportFigures figures;
    ReportTally tally(groupBy);
    SkipCounter skipped;
    RecordParser parser;
    EventIdSet seen;  // a collector's file may hold a record twice (delivery at least once)
    ReportRecord record;
    std::string text;
    for (const std::string& path : paths) {
        const std::string name = path == "-" ? "(standard input)" : path;
        figures.sources.push_back(name);
        LineSource source(RecordParser::kPadding);
        std::string error;
        if (!source.Open(path, error)) {
            errors.push_back(error);
            continue;
        }
        const bool whole = source.ForEachLine(
            [&](std::string_view line, uint64_t number) {
                if (Blank(line)) return;
                // Starts each line from an empty record, because a parse that fails part-way
                // leaves the members it had already filled.
                record = ReportRecord{};
                switch (parser.Parse(line, record, text)) {
                case LineVerdict::Record:
                    // The id is noted before the filter is asked, so a second copy counts as a
                    // duplicate even when the filter turns the record away. Likewise recordsRead
                    // includes records the filter does not take.
                    if (!seen.Insert(record.eventHigh, record.eventLow)) {
                        skipped.Skip(kDuplicateReason, name, number);
                        break;
                    }
                    ++figures.recordsRead;
                    // The record's texts are views into the parser's memory and last only until
                    // the next Parse, so the tally has to take what it needs during this call.
                    if (filter.Takes(record)) tally.Add(record);
                    break;
                case LineVerdict::NotJson: skipped.Skip("not a JSON object", name, number); break;
                case LineVerdict::NotRecord:
                    skipped.Skip("not a run record (" + text + " missing or of the wrong type)", name, number);
                    break;
                case LineVerdict::OtherVersion: skipped.Skip("schema version " + text, name, number); break;
                }
            },
            error);
        if (source.TornLine() != 0) skipped.Skip("torn last line (no line break)", name, source.TornLine());
        // Lines handed over before a read failure stay in the figures; the error is reported
        // beside them.
        if (!whole) errors.push_back(error);
    }
    tally.Finish(figures);
    figures.skipped = skipped.Lines();
    return figures;
}

uint64_t GoodUnitsInLog(const std::string& logPath, const std::string& lot)
{
    struct stat info {};
    // A log that is not there yet is a normal start at zero, so it is sorted out before it could
    // become an open error.
    if (logPath.empty() || stat(logPath.c_str(), &info) != 0) return 0;
    ReportFilter filter;
    filter.lots.push_back(lot);
    // Errors gathered here are dropped: the caller gets the count from whatever could be read.
    std::vector<std::string> errors;
    return ReportFromFiles({logPath}, filter, GroupBy::None, errors).totals.counts.successes;
}

}  // namespace norvane
