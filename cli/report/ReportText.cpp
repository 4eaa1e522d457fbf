/*
 * Lays out the figures of a report as text for a terminal. ReportText appends one section after
 * another to a single string and stops after the totals when no run was chosen. Tables gather
 * their cells first and are measured and padded only when their text is asked for, because one
 * late wide cell changes the whole column. Names, details and reasons from the input go through
 * PrintableText before they reach a line or a cell, so widths are measured on the text as shown.
 */
#include <algorithm>
#include <cstdio>
#include <vector>

#include "cli/output/PrintableText.h"
#include "cli/output/UtcTime.h"
#include "cli/report/ReportOutput.h"
#include "cli/report/StandOut.h"

namespace norvane {

namespace {

// Columns padded to their widest cell; `right` columns are numbers.
class TextTable {
public:
    // `right` fixes the number of columns; no row may have more cells, as the widths are indexed
    // by cell. The header is stored as the first row and so counts towards the widths.
    TextTable(std::vector<std::string> header, std::vector<bool> right) : right_(std::move(right))
    {
        rows_.push_back(std::move(header));
    }
    void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
    std::string Text() const
    {
        std::vector<size_t> widths(right_.size(), 0);
        for (const auto& row : rows_) {
            for (size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], Width(row[i]));
        }
        std::string text;
        for (const auto& row : rows_) {
            // Compares addresses so that only the first row can be dropped; a later row of empty
            // cells would still be printed.
            if (&row == &rows_.front() && std::all_of(row.begin(), row.end(), [](auto& c) { return c.empty(); })) {
                continue;  // a table without a header
            }
            std::string line;
            for (size_t i = 0; i < row.size(); ++i) {
                // Cannot go below zero, because the width is the maximum over these same cells. In
                // the totals "Units per hour" takes 14 columns, so "Runs" gets 10 spaces.
                const std::string pad(widths[i] - Width(row[i]), ' ');
                // A left-aligned last cell gets no padding, which keeps blanks off the end of the
                // line.
                line += "  " + (right_[i] ? pad + row[i] : row[i] + (i + 1 < row.size() ? pad : ""));
            }
            text += line + "\n";
        }
        return text;
    }

private:
    // Characters, not bytes: UTF-8 continuation bytes take no column.
    static size_t Width(const std::string& text)
    {
        size_t width = 0;
        // Bytes of the form 10xxxxxx are skipped: "é" is C3 A9 in UTF-8, and only C3 counts,
        // giving width 1.
        for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
        return width;
    }
    std::vector<bool> right_;
    std::vector<std::vector<std::string>> rows_;
};

std::string Number(uint64_t value) { return std::to_string(value); }

std::string YieldText(const RunCounts& counts)
{
    const auto yield = counts.Yield();
    return yield ? PercentText(*yield) : "-";
}

std::string OrNone(const std::string& text) { return text.empty() ? "-" : PrintableText(text); }

// Checking the median is enough, since DurationCounts::Figures sets both values or neither.
std::string DurationText(const DurationFigures& duration)
{
    if (!duration.medianMs) return "-";
    return SecondsText(*duration.medianMs) + " / " + SecondsText(*duration.p95Ms);
}

// `format` must hold exactly one conversion for a double. Output longer than the buffer is cut,
// not overrun.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Takes a fraction, not a percentage: 0.9583 gives "95.8 %".
std::string PercentText(double fraction) { return Format("%.1f %%", fraction * 100.0); }

std::string SecondsText(uint64_t ms) { return Format("%.1f s", static_cast<double>(ms) / 1000.0); }

// The label is preferred and the place stands in when it is empty; the host, if known, goes in
// front with a space.
std::string SlotName(const SlotRow& slot)
{
    std::string name = slot.host.empty() ? "" : PrintableText(slot.host) + " ";
    return name + (slot.label.empty() ? PrintableText(slot.place) : PrintableText(slot.label));
}

// Built from the constants themselves, so the wording follows a change of the thresholds. The line
// break and three spaces line the second line up behind the "  (" that ReportText puts before it.
std::string StandOutRuleText()
{
    return "failed at least " + std::to_string(kMinimumFailures) + " times, at least " +
           Format("%g", kMinimumRatio) + " times the rate of the other slots together,\n   and one-sided Fisher's exact test p < " +
           Format("%g", kMaximumP);
}

// Of the filter only the two times are shown; limits by host, lot or model do not appear in this
// text.
std::string ReportText(const ReportFigures& figures, const ReportFilter& filter)
{
    std::string text;
    const Totals& totals = figures.totals;
    text += "Run records: " + Number(figures.recordsRead) + " read from";
    for (size_t i = 0; i < figures.sources.size(); ++i) text += (i ? ", " : " ") + PrintableText(figures.sources[i]);
    text += "; " + Number(totals.counts.runs) + " chosen";
    if (filter.sinceMs) text += " since " + UtcTimeText(*filter.sinceMs);
    if (filter.untilMs) text += " until " + UtcTimeText(*filter.untilMs);
    text += "\n";
    // The section is left out altogether when no line was skipped.
    if (const uint64_t skipped = figures.SkippedCount()) {
        text += "Skipped lines: " + Number(skipped) + "\n";
        for (const SkippedLines& lines : figures.skipped) {
            std::string where;
            for (size_t i = 0; i < lines.where.size(); ++i) where += (i ? ", " : "") + PrintableText(lines.where[i]);
            // The places listed may be fewer than the lines counted: 12 lines with 3 places end in
            // ", ...".
            if (lines.count > lines.where.size()) where += ", ...";
            text += "  " + Number(lines.count) + "  " + PrintableText(lines.reason) + ": " + where + "\n";
        }
    }

    text += "\nTotals\n";
    // An empty header, which Text leaves out, makes this a plain list of names and values.
    TextTable summary({"", ""}, {false, false});
    summary.Add({"Runs", Number(totals.counts.runs)});
    summary.Add({"Successes", Number(totals.counts.successes)});
    summary.Add({"Failures", Number(totals.counts.Failures())});
    summary.Add({"Yield", YieldText(totals.counts)});
    const auto perHour = totals.UnitsPerHour();
    summary.Add({"Units per hour", perHour ? Format("%.1f", *perHour) : "-"});
    // The tally sets first start and last end with the first record, so one check covers both.
    if (totals.firstStartMs) {
        summary.Add({"First start", UtcTimeText(*totals.firstStartMs)});
        summary.Add({"Last end", UtcTimeText(*totals.lastEndMs)});
    }
    summary.Add({"Duration", totals.duration.medianMs ? "median " + SecondsText(*totals.duration.medianMs) +
                                                           ", 95th percentile " + SecondsText(*totals.duration.p95Ms)
                                                     : "-"});
    text += summary.Text();
    // Without runs the later sections would have nothing to show, so the report ends with this
    // sentence.
    if (totals.counts.runs == 0) {
        text += "\nNo runs in the records chosen.\n";
        return text;
    }

    text += "\nSlots\n";
    TextTable slots({"Host", "Label", "Place", "Runs", "Failures", "Yield", "Last failure"},
                    {false, false, false, true, true, true, false});
    for (const SlotRow& slot : figures.slots) {
        std::string last = "-";
        // Outcome and detail are filled together with this time, so they are read only when it is
        // there.
        if (slot.lastFailureMs) {
            last = UtcTimeText(*slot.lastFailureMs) + " " + PrintableText(slot.lastFailureOutcome);
            if (!slot.lastFailureDetail.empty()) last += ": " + PrintableText(slot.lastFailureDetail);
        }
        slots.Add({OrNone(slot.host), OrNone(slot.label), OrNone(slot.place), Number(slot.counts.runs),
                   Number(slot.counts.Failures()), YieldText(slot.counts), last});
    }
    text += slots.Text();

    text += "\nFailures by cause\n";
    if (figures.causes.empty()) text += "  none\n";
    else {
        TextTable causes({"Count", "Result", "Detail"}, {true, false, false});
        for (const CauseRow& cause : figures.causes) {
            causes.Add({Number(cause.count), PrintableText(cause.outcome), OrNone(cause.detail)});
        }
        text += causes.Text();
    }

    text += "\nSlots that stand out\n  (" + StandOutRuleText() + ")\n";
    if (figures.standOut.empty()) text += "  none\n";
    for (const StandOutRow& row : figures.standOut) {
        // An index into figures.slots, so the rows must still be in the order they had when it was
        // set.
        const SlotRow& slot = figures.slots[row.slot];
        // The casts to double matter: 3 of 40 must give 7.5 %, where whole-number division would
        // give 0.
        text += "  " + SlotName(slot) + ": " + Number(row.failures) + " of " + Number(row.runs) + " runs failed (" +
                PercentText(static_cast<double>(row.failures) / static_cast<double>(row.runs)) + "), the other slots " +
                Number(row.restFailures) + " of " + Number(row.restRuns) + " (" +
                PercentText(static_cast<double>(row.restFailures) / static_cast<double>(row.restRuns)) + "): " +
                (row.rateRatio ? Format("%.1f", *row.rateRatio) + " times the rate" : "the others never failed") +
                ", p = " + Format("%.2g", row.pValue) + "\n";
    }

    if (figures.groupBy != GroupBy::None) {
        // The capital is for the column header only, and the arithmetic relies on a lower-case
        // ASCII first letter: "host" becomes "Host", while the section title stays "By host".
        std::string by = GroupByName(figures.groupBy);
        by[0] = static_cast<char>(by[0] - 'a' + 'A');
        text += "\nBy " + std::string(GroupByName(figures.groupBy)) + "\n";
        TextTable groups({by, "Runs", "Successes", "Yield", "Median / 95th"}, {false, true, true, true, true});
        for (const GroupRow& group : figures.groups) {
            // Runs whose record lacks the grouped field share one row, shown as "-".
            groups.Add({OrNone(group.key), Number(group.counts.runs), Number(group.counts.successes),
                        YieldText(group.counts), DurationText(group.duration)});
        }
        text += groups.Text();
    }
    return text;
}

}  // namespace norvane
