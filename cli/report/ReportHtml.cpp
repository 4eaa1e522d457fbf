/*
 * Draws the report as one HTML page that needs no other file: the style is inline and the charts
 * are inline SVG whose tooltips are title elements. ReportHtml joins the sections, each built as a
 * string by its own function from the same ReportFigures. Text that comes from records, options or
 * sources passes through Escape on its way into the page, while numbers formatted here go in
 * directly. The figures must already have been through OrderFigures, since the hour chart takes
 * the first and last hour from the ends of the list and the stand-out list looks slots up by
 * index.
 */
#include <algorithm>
#include <cstdio>
#include <map>

#include "cli/output/UtcTime.h"
#include "cli/report/ReportOutput.h"

namespace norvane {

namespace {

// Works character by character, so an ampersand it has written itself is not escaped again. The
// single quote is left alone, which is why attributes holding escaped text must stand in double
// quotes.
std::string Escape(std::string_view text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            // Control characters would make the page invalid; shown as a mark.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += "\xEF\xBF\xBD";
            else out += c;
        }
    }
    return out;
}

// The format must be a fixed text with exactly one conversion for a double, as in the calls below;
// a result longer than 63 characters is cut.
std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string N(uint64_t value) { return std::to_string(value); }

// A figure the page shows, named so a reader (or a test) can find it.
std::string Figure(const char* name, const std::string& value)
{
    // Only the value is escaped; the name goes into the attribute as it is and must be a plain
    // word.
    return "<span data-figure=\"" + std::string(name) + "\">" + Escape(value) + "</span>";
}

std::string YieldText(const RunCounts& counts)
{
    // A dash keeps "no runs" apart from a yield of 0 %.
    const auto yield = counts.Yield();
    return yield ? PercentText(*yield) : "-";
}

// Red (0 %) through amber to green (100 %); grey without runs.
std::string YieldColour(const RunCounts& counts)
{
    const auto yield = counts.Yield();
    if (!yield) return "#d0d0d0";
    // Most slots sit between 80 % and 100 %: the scale spends its hues there.
    const double scaled = std::clamp((*yield - 0.8) / 0.2, 0.0, 1.0);
    // The hue runs from 0 (red) to 120 (green): a yield of 90 % scales to 0.5 and gets hue 60, and
    // everything at 80 % or below is the same red.
    return "hsl(" + Format("%.0f", scaled * 120.0) + ",70%,45%)";
}

// The nth-child rule keeps the first three cells of a row from wrapping, which suits the host,
// label and place of the slot table. White text applies only inside the "grid" class that SlotGrid
// puts on its SVG.
const char* kStyle = R"(
body{font-family:sans-serif;margin:24px;color:#222;max-width:1100px}
h1{font-size:22px}h2{font-size:17px;margin-top:28px;border-bottom:1px solid #ccc}
table{border-collapse:collapse;font-size:13px}td,th{padding:3px 8px;border-bottom:1px solid #eee;text-align:left}
td.n,th.n{text-align:right}td:nth-child(-n+3){white-space:nowrap}.totals td{font-size:15px}.muted{color:#777;font-size:12px}
svg text{font-family:sans-serif;font-size:11px;fill:#333}.grid text{fill:#fff;font-weight:bold}
)";

std::string TotalsSection(const ReportFigures& figures, const ReportFilter& filter)
{
    const Totals& totals = figures.totals;
    std::string html = "<table class=\"totals\">";
    // Appends straight to `html`, so the order of the calls below is the order of the rows. Label
    // and name must be fixed text; the value is escaped by Figure.
    auto row = [&](const char* label, const char* name, const std::string& value) {
        html += "<tr><td>" + std::string(label) + "</td><td class=\"n\">" + Figure(name, value) + "</td></tr>";
    };
    row("Runs", "runs", N(totals.counts.runs));
    row("Successes", "successes", N(totals.counts.successes));
    row("Failures", "failures", N(totals.counts.Failures()));
    row("Yield", "yield", YieldText(totals.counts));
    const auto perHour = totals.UnitsPerHour();
    row("Units per hour", "unitsPerHour", perHour ? Format("%.1f", *perHour) : "-");
    row("Median duration", "medianMs", totals.duration.medianMs ? SecondsText(*totals.duration.medianMs) : "-");
    row("95th percentile", "p95Ms", totals.duration.p95Ms ? SecondsText(*totals.duration.p95Ms) : "-");
    html += "</table>";
    // This line is gathered as plain text and escaped once, as a whole, when it is added to the
    // page. Escaping a part earlier would show it escaped twice.
    std::string chosen = N(figures.recordsRead) + " records read from";
    for (size_t i = 0; i < figures.sources.size(); ++i) chosen += (i ? ", " : " ") + figures.sources[i];
    // Only the first start is tested, so this relies on lastEndMs being set whenever firstStartMs
    // is.
    if (totals.firstStartMs) chosen += "; runs from " + UtcTimeText(*totals.firstStartMs) + " to " + UtcTimeText(*totals.lastEndMs);
    if (filter.sinceMs) chosen += "; since " + UtcTimeText(*filter.sinceMs);
    if (filter.untilMs) chosen += "; until " + UtcTimeText(*filter.untilMs);
    // The first element spells out the pair type, and the braced ones after it take the same type.
    for (const auto& [what, values] : {std::pair{"host", &filter.hosts}, {"lot", &filter.lots}, {"model", &filter.models}}) {
        for (const std::string& value : *values) chosen += std::string("; ") + what + " " + value;
    }
    html += "<p class=\"muted\">" + Escape(chosen) + "</p>";
    // The section is left out altogether when no line was skipped.
    if (const uint64_t skipped = figures.SkippedCount()) {
        html += "<p>" + Figure("skipped", N(skipped)) + " lines skipped:</p><ul>";
        for (const SkippedLines& lines : figures.skipped) {
            std::string where;
            for (size_t i = 0; i < lines.where.size(); ++i) where += (i ? ", " : "") + lines.where[i];
            html += "<li>" + N(lines.count) + " " + Escape(lines.reason) + " (" + Escape(where) + ")</li>";
        }
        html += "</ul>";
    }
    return html;
}

// Yield per hour: one bar per hour that had runs, its height the yield.
std::string HourChart(const std::vector<HourRow>& hours)
{
    if (hours.empty()) return "<p>No runs.</p>";
    const int left = 40, top = 10, height = 160, bottom = 40;
    const int64_t first = hours.front().startMs;
    // Counts all hours from first to last, those without runs included: runs at 08:00 and 11:00
    // give 4. This needs the hours in ascending order.
    const int64_t span = (hours.back().startMs - first) / 3600000 + 1;
    // The chart aims at 960 pixels, with 4 to 40 per hour. 24 hours get the full 40; beyond 240
    // hours the step stays at 4 and the chart grows wider instead.
    const double step = std::max(4.0, std::min(40.0, 960.0 / static_cast<double>(span)));
    const int width = std::max(160, left + static_cast<int>(step * static_cast<double>(span)) + 10);
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(top + height + bottom) + "\" role=\"img\" aria-label=\"Yield per hour\">";
    for (int percent = 0; percent <= 100; percent += 25) {
        // SVG counts y downwards, so 0 % lies at 170, 25 % at 130 and 100 % at 10.
        const int y = top + height - height * percent / 100;
        svg += "<line x1=\"" + std::to_string(left) + "\" x2=\"" + std::to_string(width) + "\" y1=\"" + std::to_string(y) +
               "\" y2=\"" + std::to_string(y) + "\" stroke=\"#ddd\"/><text x=\"2\" y=\"" + std::to_string(y + 4) + "\">" +
               std::to_string(percent) + " %</text>";
    }
    // Leaves roughly 60 pixels between labels: every hour at a step of 40, every 15th at a step of
    // 4. The lower bound of 1 keeps the remainder below from dividing by zero.
    size_t labelEvery = static_cast<size_t>(std::max(1.0, 60.0 / step));
    for (const HourRow& hour : hours) {
        // The position comes from the time and not from the place in the list, so hours without
        // runs stay as gaps.
        const double index = static_cast<double>((hour.startMs - first) / 3600000);
        const double yield = hour.counts.Yield().value_or(0.0);
        const double barHeight = yield * height;
        const double x = left + index * step;
        svg += "<rect x=\"" + Format("%.1f", x + 1) + "\" y=\"" + Format("%.1f", top + height - barHeight) +
               "\" width=\"" + Format("%.1f", std::max(1.0, step - 2)) + "\" height=\"" + Format("%.1f", barHeight) +
               "\" fill=\"" + YieldColour(hour.counts) + "\"><title>" + UtcTimeText(hour.startMs).substr(0, 13) +
               ":00Z: " + N(hour.counts.successes) + " of " + N(hour.counts.runs) + " good (" + YieldText(hour.counts) +
               ")</title></rect>";
        // Only hours in the list are visited, so an hour without runs gets no label even where one
        // would be due.
        if (static_cast<size_t>(index) % labelEvery == 0) {
            // The slices count on UtcTimeText putting the date in the first 10 characters and the
            // hour at 11 and 12.
            svg += "<text x=\"" + Format("%.1f", x) + "\" y=\"" + std::to_string(top + height + 14) + "\">" +
                   UtcTimeText(hour.startMs).substr(11, 2) + "h</text>";
            // The date goes under every fourth hour label position, on a second line, as it is
            // wider than the hour.
            if (static_cast<size_t>(index) % (labelEvery * 4) == 0) {
                svg += "<text x=\"" + Format("%.1f", x) + "\" y=\"" + std::to_string(top + height + 28) + "\">" +
                       UtcTimeText(hour.startMs).substr(0, 10) + "</text>";
            }
        }
    }
    return svg + "</svg>";
}

// "A12" -> ("A", 12); a label without a trailing number -> (label, 0).
std::pair<std::string, unsigned> SplitLabel(const std::string& label)
{
    size_t digits = label.size();
    while (digits > 0 && label[digits - 1] >= '0' && label[digits - 1] <= '9') --digits;
    // More than four digits are not taken as a column, which bounds the width of the grid and
    // keeps stoul within range: "A12345" gives ("A12345", 0). A label of digits only, such as
    // "12", gives an empty row name and column 12.
    if (digits == label.size() || label.size() - digits > 4) return {label, 0};
    return {label.substr(0, digits), static_cast<unsigned>(std::stoul(label.substr(digits)))};
}

// The slots of each host as a grid: a row per label letter, a column per
// number, each cell coloured by the slot's yield. Slots without a label
// follow in a row of their own.
std::string SlotGrid(const ReportFigures& figures)
{
    // The maps hold pointers into figures.slots, which must not change while the grid is drawn.
    // Hosts come out in the order of their names.
    std::map<std::string, std::vector<const SlotRow*>> byHost;
    for (const SlotRow& slot : figures.slots) byHost[slot.host].push_back(&slot);
    std::string html;
    const int cell = 64;
    for (const auto& [host, slots] : byHost) {
        std::map<std::string, std::map<unsigned, const SlotRow*>> rows;
        std::vector<const SlotRow*> unlabelled;
        unsigned columns = 0;
        for (const SlotRow* slot : slots) {
            if (slot->label.empty()) {
                unlabelled.push_back(slot);
                continue;
            }
            auto [row, column] = SplitLabel(slot->label);
            auto& cells = rows[row];
            // Column 0 means the label gave no usable number. Such a slot, or one whose column is
            // taken, goes after the row's last column, so no slot replaces another: with columns 1
            // and 3 filled, a second "A3" lands in 4. A later "A4" would then move on to 5.
            if (column == 0 || cells.count(column)) column = cells.empty() ? 1 : cells.rbegin()->first + 1;
            cells[column] = slot;
            columns = std::max(columns, column);
        }
        unsigned extraColumns = 0;
        if (!unlabelled.empty()) extraColumns = static_cast<unsigned>(unlabelled.size());
        // Labelled rows and the unlabelled row share one SVG, so the wider of the two sets its
        // width.
        const unsigned width = std::max(columns, extraColumns);
        const size_t rowCount = rows.size() + (unlabelled.empty() ? 0 : 1);
        html += "<h3>" + Escape(host.empty() ? "(no host)" : host) + "</h3>";
        html += "<svg class=\"grid\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width * cell + 4) +
                "\" height=\"" + std::to_string(rowCount * cell + 4) + "\" role=\"img\" aria-label=\"Slots by yield\">";
        // Row and column count from 0 here, unlike the columns in `rows`, which start at 1.
        auto drawCell = [&](const SlotRow& slot, size_t row, unsigned column, const std::string& name) {
            // Cells lie 64 pixels apart and the squares are 60 wide, leaving a gap of 4: column 2
            // starts at 130.
            const int x = static_cast<int>(column) * cell + 2;
            const int y = static_cast<int>(row) * cell + 2;
            // The name is cut to 8 bytes before it is escaped; cutting afterwards could split an
            // entity such as &amp;. The tooltip holds the uncut name and the place.
            html += "<g><title>" + Escape(SlotName(slot) + " (" + slot.place + "): " + N(slot.counts.successes) + " of " +
                                          N(slot.counts.runs) + " good") +
                    "</title><rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                    std::to_string(cell - 4) + "\" height=\"" + std::to_string(cell - 4) + "\" rx=\"6\" fill=\"" +
                    YieldColour(slot.counts) + "\"/><text x=\"" + std::to_string(x + 6) + "\" y=\"" + std::to_string(y + 18) +
                    "\">" + Escape(name.substr(0, 8)) + "</text><text x=\"" + std::to_string(x + 6) + "\" y=\"" +
                    std::to_string(y + 36) + "\">" + YieldText(slot.counts) + "</text><text x=\"" + std::to_string(x + 6) +
                    "\" y=\"" + std::to_string(y + 52) + "\">" + N(slot.counts.runs) + " runs</text></g>";
        };
        size_t rowIndex = 0;
        for (const auto& [row, cells] : rows) {
            // Safe to subtract 1, because a column of 0 was replaced when the row was filled.
            for (const auto& [column, slot] : cells) drawCell(*slot, rowIndex, column - 1, slot->label);
            ++rowIndex;
        }
        for (size_t i = 0; i < unlabelled.size(); ++i) {
            const std::string& place = unlabelled[i]->place;
            // Shows what follows the last slash of the place. Without a slash find_last_of returns
            // npos, and adding 1 wraps to 0, so the whole place is used. rowIndex already stands
            // one past the last labelled row.
            drawCell(*unlabelled[i], rowIndex, static_cast<unsigned>(i), place.substr(place.find_last_of('/') + 1));
        }
        html += "</svg>";
    }
    return html;
}

std::string DurationChart(const std::vector<HistogramBin>& bins)
{
    if (bins.empty()) return "<p>No runs.</p>";
    // Starts at 1 so that bins that are all empty do not lead to a division by zero.
    uint64_t most = 1;
    for (const HistogramBin& bin : bins) most = std::max(most, bin.count);
    const int left = 10, top = 10, height = 140, bottom = 30, step = 36;
    const int width = left + step * static_cast<int>(bins.size()) + 40;
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(top + height + bottom) + "\" role=\"img\" aria-label=\"Durations\">";
    for (size_t i = 0; i < bins.size(); ++i) {
        // The fullest bin fills the 140 pixels and the others are drawn in proportion: 25 runs
        // beside a maximum of 50 give 70.
        const double barHeight = static_cast<double>(bins[i].count) * height / static_cast<double>(most);
        const int x = left + step * static_cast<int>(i);
        svg += "<rect x=\"" + std::to_string(x + 1) + "\" y=\"" + Format("%.1f", top + height - barHeight) + "\" width=\"" +
               std::to_string(step - 2) + "\" height=\"" + Format("%.1f", barHeight) + "\" fill=\"#4a78b5\"><title>" +
               SecondsText(bins[i].fromMs) + " to " + SecondsText(bins[i].toMs) + ": " + N(bins[i].count) +
               " runs</title></rect>";
        // Every second bin is labelled with its lower bound, as 36 pixels are narrow for a text
        // such as "12.3 s".
        if (i % 2 == 0) {
            svg += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(top + height + 14) + "\">" +
                   Format("%.1f", static_cast<double>(bins[i].fromMs) / 1000.0) + " s</text>";
        }
    }
    return svg + "</svg>";
}

std::string SlotTable(const ReportFigures& figures)
{
    std::string html = "<table><tr><th>Host</th><th>Label</th><th>Place</th><th class=\"n\">Runs</th>"
                       "<th class=\"n\">Failures</th><th class=\"n\">Yield</th><th>Last failure</th></tr>";
    for (const SlotRow& slot : figures.slots) {
        // The dash stays for a slot that has no failure time; the outcome and detail are read only
        // together with that time.
        std::string last = "-";
        if (slot.lastFailureMs) {
            last = UtcTimeText(*slot.lastFailureMs) + " " + slot.lastFailureOutcome;
            if (!slot.lastFailureDetail.empty()) last += ": " + slot.lastFailureDetail;
        }
        // The row is marked with the slot's label, or with its place when it has none, so that it
        // can be found without reading the cells.
        html += "<tr data-slot=\"" + Escape(slot.label.empty() ? slot.place : slot.label) + "\"><td>" +
                Escape(slot.host.empty() ? "-" : slot.host) + "</td><td>" + Escape(slot.label.empty() ? "-" : slot.label) +
                "</td><td>" + Escape(slot.place) + "</td><td class=\"n\">" + N(slot.counts.runs) + "</td><td class=\"n\">" +
                N(slot.counts.Failures()) + "</td><td class=\"n\">" + YieldText(slot.counts) + "</td><td>" + Escape(last) +
                "</td></tr>";
    }
    return html + "</table>";
}

std::string FailureTable(const ReportFigures& figures)
{
    if (figures.causes.empty()) return "<p>No failures.</p>";
    std::string html = "<table><tr><th class=\"n\">Count</th><th>Result</th><th>Detail</th></tr>";
    for (const CauseRow& cause : figures.causes) {
        // The outcome stands in the attribute as well as in the cell; several rows can carry the
        // same one, as causes also differ by detail.
        html += "<tr data-cause=\"" + Escape(cause.outcome) + "\"><td class=\"n\">" + N(cause.count) + "</td><td>" +
                Escape(cause.outcome) + "</td><td>" + Escape(cause.detail.empty() ? "-" : cause.detail) + "</td></tr>";
    }
    return html + "</table>";
}

std::string StandOutList(const ReportFigures& figures)
{
    // The rule is printed even when no slot is listed, so that "None." can be understood. Its
    // wording comes from StandOutRuleText, not from numbers repeated here.
    std::string html = "<p class=\"muted\">A slot is listed when it " + Escape(StandOutRuleText()) + ".</p>";
    if (figures.standOut.empty()) return html + "<p>None.</p>";
    html += "<ul>";
    for (const StandOutRow& row : figures.standOut) {
        // The index holds only for the slot order that OrderFigures left behind.
        const SlotRow& slot = figures.slots[row.slot];
        // When the other slots never failed there is no ratio, and the "times the rate" part is
        // left out while the counts and p remain.
        html += "<li data-stand-out=\"" + Escape(SlotName(slot)) + "\"><b>" + Escape(SlotName(slot)) + "</b>: " +
                N(row.failures) + " of " + N(row.runs) + " runs failed, the other slots " + N(row.restFailures) + " of " +
                N(row.restRuns) + (row.rateRatio ? ": " + Format("%.1f", *row.rateRatio) + " times the rate" : "") +
                ", p = " + Format("%.2g", row.pValue) + "</li>";
    }
    return html + "</ul>";
}

std::string GroupTable(const ReportFigures& figures)
{
    // Without a grouping there is no heading either, which is why this function writes its own h2
    // and ReportHtml does not.
    if (figures.groupBy == GroupBy::None) return {};
    std::string html = "<h2>By " + std::string(GroupByName(figures.groupBy)) +
                       "</h2><table><tr><th>" + GroupByName(figures.groupBy) +
                       "</th><th class=\"n\">Runs</th><th class=\"n\">Successes</th><th class=\"n\">Yield</th>"
                       "<th class=\"n\">Median</th></tr>";
    for (const GroupRow& group : figures.groups) {
        // An empty key stands for records that name no such value and is shown as a dash; the
        // median is a dash when the group has none.
        html += "<tr><td>" + Escape(group.key.empty() ? "-" : group.key) + "</td><td class=\"n\">" + N(group.counts.runs) +
                "</td><td class=\"n\">" + N(group.counts.successes) + "</td><td class=\"n\">" + YieldText(group.counts) +
                "</td><td class=\"n\">" + (group.duration.medianMs ? SecondsText(*group.duration.medianMs) : "-") +
                "</td></tr>";
    }
    return html + "</table>";
}

}  // namespace

std::string ReportHtml(const ReportFigures& figures, const ReportFilter& filter)
{
    // The character set is declared ahead of the title and all record text, so bytes that Escape
    // passes through are read as UTF-8.
    std::string html = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
                       "<title>norvane-flash run report</title><style>" +
                       std::string(kStyle) + "</style></head><body>\n<h1>Run report</h1>\n";
    html += TotalsSection(figures, filter);
    html += "\n<h2>Yield per hour</h2>\n" + HourChart(figures.hours);
    html += "\n<h2>Slots</h2>\n" + SlotGrid(figures);
    // The stand-out list comes directly before the full slot table, where the same slots can be
    // looked up with their last failure.
    html += "\n<h3>Slots that stand out</h3>\n" + StandOutList(figures) + SlotTable(figures);
    html += "\n<h2>Durations</h2>\n" + DurationChart(figures.histogram);
    html += "\n<h2>Failures by cause</h2>\n" + FailureTable(figures);
    html += "\n" + GroupTable(figures);
    html += "\n</body></html>\n";
    return html;
}

}  // namespace norvane
