/*
 * Turns the finished figures of a report into the text of one JSON object. Data flows from the
 * inside out: each nested object or array is built and rendered first, then handed to its parent
 * as raw JSON, so an inner part must be complete before its parent takes it. The small helpers
 * settle how a missing value looks: an empty string or empty optional becomes null, so its key
 * stays in the output. Rows keep the order they have in the figures; nothing is sorted or filtered
 * here.
 */
#include <cstdio>

#include "cli/output/JsonWriter.h"
#include "cli/output/SchemaVersion.h"
#include "cli/output/UtcTime.h"
#include "cli/report/ReportOutput.h"
#include "cli/report/StandOut.h"

namespace norvane {

namespace {

// Gives the number as bare text for AddRaw, with at most 12 significant digits, so 2.0 / 3 becomes
// 0.666666666667. That form needs about 20 characters at most, well inside the buffer.
std::string Real(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.12g", value);
    return text;
}

// An empty string stands for "none" in the records, so it is written as null and not as "".
JsonObject& TextOrNull(JsonObject& object, std::string_view key, const std::string& value)
{
    return value.empty() ? object.AddNull(key) : object.Add(key, value);
}

// The cast keeps the value for counts up to 2^63 - 1. Returning the object lets a caller chain
// further keys.
JsonObject& Count(JsonObject& object, std::string_view key, uint64_t value)
{
    return object.Add(key, static_cast<int64_t>(value));
}

// Tests whether a value is there, not whether it is zero: a yield of 0.0 is written as 0, an
// absent one as null.
JsonObject& RealOrNull(JsonObject& object, std::string_view key, std::optional<double> value)
{
    return value ? object.AddRaw(key, Real(*value)) : object.AddNull(key);
}

JsonObject& TimeOrNull(JsonObject& object, std::string_view key, std::optional<int64_t> ms)
{
    return ms ? object.Add(key, UtcTimeText(*ms)) : object.AddNull(key);
}

// Totals, slots, groups and hours share these four keys, so a change here changes the JSON in all
// of them.
void AddCounts(JsonObject& object, const RunCounts& counts)
{
    Count(object, "runs", counts.runs);
    Count(object, "successes", counts.successes);
    Count(object, "failures", counts.Failures());
    RealOrNull(object, "yield", counts.Yield());
}

void AddDuration(JsonObject& object, const DurationFigures& duration)
{
    if (duration.medianMs) Count(object, "medianMs", *duration.medianMs);
    else object.AddNull("medianMs");
    if (duration.p95Ms) Count(object, "p95Ms", *duration.p95Ms);
    else object.AddNull("p95Ms");
}

// "[...]" of one object per item, each filled by `fill`.
template <typename Item, typename Fill>
std::string Rows(const std::vector<Item>& items, Fill fill)
{
    std::vector<std::string> rows;
    for (const Item& item : items) {
        // A fresh object for each item; a shared one would carry the keys of earlier rows into
        // later ones.
        JsonObject row;
        fill(row, item);
        rows.push_back(row.Text());
    }
    return JsonArray(rows);
}

// JsonArray is given elements that are already JSON, so each string is quoted first. An empty list
// stays an array without elements, not null.
std::string Texts(const std::vector<std::string>& values)
{
    std::vector<std::string> quoted;
    for (const std::string& value : values) quoted.push_back(JsonQuote(value));
    return JsonArray(quoted);
}

}  // namespace

// `filter` is only repeated under "chosen", to show what was asked for. The figures must already
// be limited to the records it takes.
std::string ReportJson(const ReportFigures& figures, const ReportFilter& filter)
{
    JsonObject report;
    report.Add("report", "runs");
    report.AddRaw("sources", Texts(figures.sources));
    JsonObject chosen;
    TimeOrNull(chosen, "since", filter.sinceMs);
    TimeOrNull(chosen, "until", filter.untilMs);
    // An empty list here means no limit by that field, as in ReportFilter::Takes.
    chosen.AddRaw("hosts", Texts(filter.hosts)).AddRaw("lots", Texts(filter.lots)).AddRaw("models", Texts(filter.models));
    report.AddRaw("chosen", chosen.Text());
    Count(report, "recordsRead", figures.recordsRead);

    JsonObject totals;
    AddCounts(totals, figures.totals.counts);
    RealOrNull(totals, "unitsPerHour", figures.totals.UnitsPerHour());
    AddDuration(totals, figures.totals.duration);
    TimeOrNull(totals, "firstStart", figures.totals.firstStartMs);
    TimeOrNull(totals, "lastEnd", figures.totals.lastEndMs);
    report.AddRaw("totals", totals.Text());

    std::vector<std::string> slots;
    for (const SlotRow& slot : figures.slots) {
        JsonObject row;
        TextOrNull(row, "host", slot.host);
        TextOrNull(row, "slot_label", slot.label);
        row.Add("place", slot.place);
        AddCounts(row, slot.counts);
        // The time decides for the whole object: the tally sets time, outcome and detail together,
        // so the other two mean something only when it is there.
        if (slot.lastFailureMs) {
            JsonObject last;
            last.Add("end", UtcTimeText(*slot.lastFailureMs)).Add("outcome", slot.lastFailureOutcome);
            TextOrNull(last, "detail", slot.lastFailureDetail);
            row.AddRaw("lastFailure", last.Text());
        } else {
            row.AddNull("lastFailure");
        }
        slots.push_back(row.Text());
    }
    report.AddRaw("slots", JsonArray(slots));

    report.AddRaw("causes", Rows(figures.causes, [](JsonObject& row, const CauseRow& cause) {
        row.Add("outcome", cause.outcome);
        TextOrNull(row, "detail", cause.detail);
        Count(row, "count", cause.count);
    }));

    // The thresholds go out beside the slots they selected. They are the same constants
    // StandOutRuleText puts into words.
    JsonObject rule;
    Count(rule, "minimumFailures", kMinimumFailures).AddRaw("minimumRateRatio", Real(kMinimumRatio));
    rule.AddRaw("maximumP", Real(kMaximumP)).Add("test", "one-sided Fisher's exact test against the other slots");
    std::vector<std::string> standOut;
    for (const StandOutRow& row : figures.standOut) {
        // `row.slot` is an index into figures.slots, so that vector must not be reordered or
        // shortened once standOut is filled.
        const SlotRow& slot = figures.slots[row.slot];
        JsonObject item;
        TextOrNull(item, "host", slot.host);
        TextOrNull(item, "slot_label", slot.label);
        item.Add("place", slot.place);
        Count(item, "failures", row.failures);
        Count(item, "runs", row.runs);
        Count(item, "restFailures", row.restFailures);
        Count(item, "restRuns", row.restRuns);
        // Null means there is no ratio to give; the text report words that case as "the others
        // never failed".
        RealOrNull(item, "rateRatio", row.rateRatio);
        // A small value may come out with an exponent, such as 1.2e-05, which is a valid JSON
        // number.
        item.AddRaw("p", Real(row.pValue));
        standOut.push_back(item.Text());
    }
    rule.AddRaw("slots", JsonArray(standOut));
    report.AddRaw("standOut", rule.Text());

    // Null says no grouping was asked for, which differs from a grouping whose rows are empty.
    if (figures.groupBy != GroupBy::None) {
        JsonObject by;
        by.Add("by", GroupByName(figures.groupBy)).AddRaw("rows", Rows(figures.groups, [](JsonObject& row, const GroupRow& group) {
            // A null key collects the runs whose record had no value for the field, such as no
            // lot.
            TextOrNull(row, "key", group.key);
            AddCounts(row, group.counts);
            AddDuration(row, group.duration);
        }));
        report.AddRaw("groups", by.Text());
    } else {
        report.AddNull("groups");
    }

    report.AddRaw("hours", Rows(figures.hours, [](JsonObject& row, const HourRow& hour) {
        row.Add("start", UtcTimeText(hour.startMs));
        AddCounts(row, hour.counts);
    }));
    // A bin takes durations from fromMs up to but not including toMs, so neighbouring bins share a
    // boundary without counting a run twice.
    report.AddRaw("durations", Rows(figures.histogram, [](JsonObject& row, const HistogramBin& bin) {
        Count(row, "fromMs", bin.fromMs);
        Count(row, "toMs", bin.toMs);
        Count(row, "count", bin.count);
    }));
    JsonObject skip;
    Count(skip, "count", figures.SkippedCount())
        .AddRaw("lines", Rows(figures.skipped, [](JsonObject& row, const SkippedLines& lines) {
            row.Add("reason", lines.reason);
            Count(row, "count", lines.count);
            // May hold fewer places than "count" says, so its length must not be taken for the
            // number of lines.
            row.AddRaw("where", Texts(lines.where));
        }));
    report.AddRaw("skipped", skip.Text());
    report.Add("schema_version", kSchemaVersion);
    return report.Text();
}

}  // namespace norvane
