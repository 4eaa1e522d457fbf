/*
 * Turns the command line of a report into options, or into the text of the first error found. One
 * pass reads the arguments, splitting off or fetching values as the option table directs, and
 * stores each in the options. Checks that need the whole line come after it: at least one source,
 * a database only on its own, and a time range that is not empty. Every relative time counts back
 * from the same `nowMs`, so two of them on one line agree.
 */
#include "cli/report/ReportOptions.h"

#include "cli/OptionTable.h"
#include "cli/output/UtcTime.h"

namespace norvane {

namespace {

// rfind with position 0 tests only the start of the text, so an address further inside does not
// match.
bool IsDatabaseAddress(const std::string& text)
{
    return text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0;
}

// Tries a calendar time first, then a span of digits and one unit letter. With nowMs 10000000,
// "90m" is 90 * 60000 = 5400000 back, giving 4600000.
bool ParseTime(const std::string& text, int64_t nowMs, int64_t& ms)
{
    if (ParseUtcTime(text, ms)) return true;
    // At most seven digits and a unit: even "9999999d" is about 8.64e14 ms, so the multiplication
    // below cannot overflow.
    if (text.size() < 2 || text.size() > 8) return false;
    int64_t count = 0;
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        // Signs and fractions are refused too, so "-5m" and "1.5h" are errors.
        if (text[i] < '0' || text[i] > '9') return false;
        count = count * 10 + (text[i] - '0');
    }
    const char unit = text.back();
    const int64_t unitMs = unit == 'm' ? 60000 : unit == 'h' ? 3600000 : unit == 'd' ? 86400000 : 0;
    if (unitMs == 0) return false;
    ms = nowMs - count * unitMs;
    return true;
}

// Compares with the names GroupByName writes, so input and output use the same words. None is not
// among the candidates, and `by` is left alone on failure.
bool ParseGroupBy(const std::string& text, GroupBy& by)
{
    for (GroupBy candidate : {GroupBy::Host, GroupBy::Lot, GroupBy::Model, GroupBy::Hour, GroupBy::Day}) {
        if (text == GroupByName(candidate)) {
            by = candidate;
            return true;
        }
    }
    return false;
}

// Starts from a new result, so options read before the error are not passed on and `ok` stays
// false.
ReportParseResult Fail(std::string error)
{
    ReportParseResult result;
    result.error = std::move(error);
    return result;
}

}  // namespace

bool ReportOptions::FromDatabase() const { return sources.size() == 1 && IsDatabaseAddress(sources[0]); }

ReportParseResult ParseReportCommandLine(const std::vector<std::string>& args, int64_t nowMs)
{
    ReportParseResult result;
    ReportOptions& options = result.options;
    bool byGiven = false;
    bool sinceGiven = false;
    bool untilGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        const size_t eq = name.find('=');
        // Only arguments that begin with "--" are split at "=", so a file called a=b.log stays
        // whole, while "--since=8h" becomes "--since" and "8h".
        const bool inlineValue = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        // Which options take a value: the option table's, for those the report reads.
        const OptionRow* option = FindOption(name);
        const bool takesValue = option != nullptr && (option->modes & kModeReport) != 0 && OptionTakesValue(*option);
        if (inlineValue && !takesValue) return Fail("option " + name + " takes no value");
        if (takesValue && !inlineValue) {
            if (i + 1 >= args.size()) return Fail("option " + name + " needs a value");
            // The next argument is taken whatever it looks like, even if it begins with "-".
            value = args[++i];
        }
        if (name == "--report") {
            continue;
        } else if (name == "--since" || name == "--until") {
            bool& given = name == "--since" ? sinceGiven : untilGiven;
            if (given) return Fail(name + " given twice");
            given = true;
            int64_t ms = 0;
            if (!ParseTime(value, nowMs, ms)) {
                return Fail(name + " '" + value + "': not a time (2027-01-04, 2027-01-04T08:00, 8h, 7d)");
            }
            (name == "--since" ? options.filter.sinceMs : options.filter.untilMs) = ms;
        } else if (name == "--host") {
            // An empty name is allowed here, unlike for lots and models: it chooses the records
            // that carry no host.
            options.filter.hosts.push_back(value);
        } else if (name == "--lot") {
            if (value.empty()) return Fail("--lot needs a name");
            options.filter.lots.push_back(value);
        } else if (name == "--model") {
            if (value.empty()) return Fail("--model needs a name");
            options.filter.models.push_back(value);
        } else if (name == "--by") {
            if (byGiven) return Fail("--by given twice");
            byGiven = true;
            if (!ParseGroupBy(value, options.groupBy)) return Fail("--by '" + value + "': use host, lot, model, hour or day");
        } else if (name == "--html") {
            // A path already stored also serves as the mark that the option was given before.
            if (value.empty() || !options.htmlPath.empty()) return Fail("--html needs one file name");
            options.htmlPath = value;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "-" || name.rfind("-", 0) != 0) {
            // An empty argument lands in this branch because it does not begin with "-".
            if (name.empty()) return Fail("--report: an empty file name");
            options.sources.push_back(name);
        } else {
            return Fail("option " + name + " is not used with --report");
        }
    }
    if (options.sources.empty()) return Fail("--report needs a run log (FILE..., - for standard input, or postgresql://...)");
    for (const std::string& source : options.sources) {
        if (IsDatabaseAddress(source) && options.sources.size() > 1) {
            return Fail("--report reads either files or one database, not both");
        }
    }
    // The range includes its start and excludes its end, so equal times could not match a record.
    if (options.filter.sinceMs && options.filter.untilMs && *options.filter.untilMs <= *options.filter.sinceMs) {
        return Fail("--until must be later than --since");
    }
    result.ok = true;
    return result;
}

}  // namespace norvane
