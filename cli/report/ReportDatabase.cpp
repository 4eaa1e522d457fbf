/*
 * Fills a ReportFigures by running one SQL query per figure over a single libpq connection, inside
 * one read-only transaction. Values travel as text both ways: Parameters and Call build the
 * matching argument list and SQL, and Cell, Count, Ms and Duration turn the result cells back into
 * C++ values. Columns are read by position, so the order in which the SQL functions return them
 * and the indexes used here must change together. The totals must be read before the histogram,
 * whose range comes from their last two columns, and OrderFigures runs last, over the complete
 * rows.
 */
#include "cli/report/ReportDatabase.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "cli/output/UtcTime.h"

namespace norvane {

namespace {

constexpr unsigned kHistogramBins = 20;
constexpr size_t kPlacesNamed = 5;

using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;

// libpq's message on one line: its lines joined, the last break dropped.
std::string Trimmed(const std::string& message)
{
    // A run of breaks and tabs becomes one space, and one at the start is dropped: "a\n\tb\n"
    // gives "a b".
    std::string text;
    for (char c : message) {
        if (c == '\n' || c == '\t') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// {"a","b"} as PostgreSQL reads a text[] literal; NULL (no parameter) when empty.
std::string ArrayLiteral(const std::vector<std::string>& values)
{
    // An empty list would give "{}", an array that holds nothing; Parameters sends NULL in that
    // case and does not call this.
    std::string text = "{";
    for (size_t i = 0; i < values.size(); ++i) {
        text += i ? ",\"" : "\"";
        for (char c : values[i]) {
            // Inside the quotes only these two characters are special to PostgreSQL, so a comma, a
            // brace or the word NULL in a value stays plain text. The value a"b becomes {"a\"b"}.
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text + "}";
}

using Values = std::vector<std::optional<std::string>>;  // nullopt: SQL NULL

// `leading` values, then the five every figure function takes: since,
// until, hosts, lots, models (NULL: not chosen by).
Values Parameters(const ReportFilter& filter, Values leading = {})
{
    // The order here must match the list of types in Call, since the two are tied by position
    // only.
    leading.push_back(filter.sinceMs ? std::optional(UtcTimeText(*filter.sinceMs)) : std::nullopt);
    leading.push_back(filter.untilMs ? std::optional(UtcTimeText(*filter.untilMs)) : std::nullopt);
    for (const auto* values : {&filter.hosts, &filter.lots, &filter.models}) {
        leading.push_back(values->empty() ? std::nullopt : std::optional(ArrayLiteral(*values)));
    }
    return leading;
}

// "name($1::timestamptz, ... )" for a figure function after `leading` parameters.
std::string Call(const char* name, int leading)
{
    // Call("norvane_groups", 1) gives SELECT * FROM norvane_groups($1, $2::timestamptz,
    // $3::timestamptz, $4::text[], $5::text[], $6::text[]). The name goes into the SQL as it is,
    // so it must be a fixed name from this code; values chosen by the user go through the
    // parameters.
    std::string call = std::string("SELECT * FROM ") + name + "(";
    for (int i = 1; i <= leading; ++i) call += "$" + std::to_string(i) + ", ";
    const char* types[] = {"timestamptz", "timestamptz", "text[]", "text[]", "text[]"};
    for (int i = 0; i < 5; ++i) call += "$" + std::to_string(leading + i + 1) + "::" + types[i] + (i < 4 ? ", " : ")");
    return call;
}

// Runs queries on a connection it borrows; the caller keeps ownership and must keep the connection
// open for as long as this object is used.
class Database {
public:
    explicit Database(PGconn* connection) : connection_(connection) {}

    // The rows of `sql` with its parameters, or null with `error` set.
    Result Query(const std::string& sql, const Values& parameters, std::string& error) const
    {
        // The pointers lead into the strings of `parameters`, which therefore must live until
        // PQexecParams returns. A null pointer is how libpq takes an SQL NULL.
        std::vector<const char*> values;
        for (const auto& value : parameters) values.push_back(value ? value->c_str() : nullptr);
        // Parameter types are left to the server, which takes them from the casts and the
        // function's signature. The final 0 asks for results as text, which the cell readers below
        // depend on.
        Result result(PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                   nullptr, nullptr, 0),
                      &PQclear);
        const ExecStatusType status = PQresultStatus(result.get());
        // A SELECT ends in PGRES_TUPLES_OK, while BEGIN, SET and COMMIT end in PGRES_COMMAND_OK. A
        // null result reads as a fatal error in libpq and so fails here too.
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            error = "the database refused the report's query: " + Trimmed(PQresultErrorMessage(result.get()));
            return Result(nullptr, &PQclear);
        }
        return result;
    }

private:
    PGconn* connection_;
};

std::string Cell(const PGresult* result, int row, int column)
{
    // SQL NULL becomes an empty string, which the report's rows use for "none".
    return PQgetisnull(result, row, column) ? std::string() : std::string(PQgetvalue(result, row, column));
}

uint64_t Count(const PGresult* result, int row, int column)
{
    return PQgetisnull(result, row, column) ? 0 : std::strtoull(PQgetvalue(result, row, column), nullptr, 10);
}

std::optional<int64_t> Ms(const PGresult* result, int row, int column)
{
    // Unlike Count, NULL stays apart from zero here, so a missing time is not shown as 1970.
    if (PQgetisnull(result, row, column)) return std::nullopt;
    return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::optional<uint64_t> Duration(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column)) return std::nullopt;
    return Count(result, row, column);
}

// "postgresql://user@host:port/db": what was read, without a password.
std::string SourceName(PGconn* connection)
{
    // The parts are asked of the open connection, so what libpq filled in by default, such as the
    // port, is named as well.
    return std::string("postgresql://") + PQuser(connection) + "@" + PQhost(connection) + ":" + PQport(connection) + "/" +
           PQdb(connection);
}

}  // namespace

bool ReportFromDatabase(const std::string& address, const ReportFilter& filter, GroupBy groupBy,
                        ReportFigures& figures, std::string& error)
{
    // libpq returns an object to be freed even when connecting fails. The deleter closes it on
    // every return, and closing also ends a transaction left open by a failed query.
    Connection connection(PQconnectdb(address.c_str()), &PQfinish);
    if (PQstatus(connection.get()) != CONNECTION_OK) {
        error = "cannot connect to the database: " + Trimmed(PQerrorMessage(connection.get()));
        return false;
    }
    const Database db(connection.get());
    // From here on a false return can leave the figures partly filled, so the caller must not show
    // them.
    figures = ReportFigures{};
    figures.sources.push_back(SourceName(connection.get()));
    figures.groupBy = groupBy;
    // One snapshot for every figure, though records keep arriving.
    if (!db.Query("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, error)) return false;
    // Enough memory for the aggregates of a few million runs to stay off disk.
    if (!db.Query("SET LOCAL work_mem = '64MB'", {}, error)) return false;

    // Counted without the filter, because recordsRead stands for the records before choosing.
    Result read = db.Query("SELECT count(*) FROM norvane_runs", {}, error);
    if (!read) return false;
    figures.recordsRead = Count(read.get(), 0, 0);

    // Columns: runs, successes, first start, last end, median, 95th percentile, shortest and
    // longest duration. The result is kept, as the histogram needs the last two.
    Result totals = db.Query(Call("norvane_totals", 0), Parameters(filter), error);
    if (!totals) return false;
    Totals& total = figures.totals;
    total.counts = {Count(totals.get(), 0, 0), Count(totals.get(), 0, 1)};
    total.firstStartMs = Ms(totals.get(), 0, 2);
    total.lastEndMs = Ms(totals.get(), 0, 3);
    total.duration = {Duration(totals.get(), 0, 4), Duration(totals.get(), 0, 5)};

    Result slots = db.Query(Call("norvane_slots", 0), Parameters(filter), error);
    if (!slots) return false;
    for (int row = 0; row < PQntuples(slots.get()); ++row) {
        SlotRow slot;
        slot.host = Cell(slots.get(), row, 0);
        slot.label = Cell(slots.get(), row, 1);
        slot.place = Cell(slots.get(), row, 2);
        slot.counts = {Count(slots.get(), row, 3), Count(slots.get(), row, 4)};
        slot.lastFailureMs = Ms(slots.get(), row, 5);
        slot.lastFailureOutcome = Cell(slots.get(), row, 6);
        slot.lastFailureDetail = Cell(slots.get(), row, 7);
        figures.slots.push_back(slot);
    }

    Result causes = db.Query(Call("norvane_causes", 0), Parameters(filter), error);
    if (!causes) return false;
    for (int row = 0; row < PQntuples(causes.get()); ++row) {
        figures.causes.push_back({Cell(causes.get(), row, 0), Cell(causes.get(), row, 1), Count(causes.get(), row, 2)});
    }

    Result hours = db.Query(Call("norvane_hours", 0), Parameters(filter), error);
    if (!hours) return false;
    for (int row = 0; row < PQntuples(hours.get()); ++row) {
        figures.hours.push_back({Ms(hours.get(), row, 0).value_or(0), {Count(hours.get(), row, 1), Count(hours.get(), row, 2)}});
    }

    if (groupBy != GroupBy::None) {
        // The grouping's name takes $1, which moves the filter's five values to $2 to $6.
        Result groups = db.Query(Call("norvane_groups", 1), Parameters(filter, {GroupByName(groupBy)}), error);
        if (!groups) return false;
        for (int row = 0; row < PQntuples(groups.get()); ++row) {
            figures.groups.push_back({Cell(groups.get(), row, 0),
                                      {Count(groups.get(), row, 1), Count(groups.get(), row, 2)},
                                      {Duration(groups.get(), row, 3), Duration(groups.get(), row, 4)}});
        }
    }

    // Without runs the histogram stays empty, and the page then says so instead of drawing a
    // chart.
    if (total.counts.runs > 0) {
        // The bins the files' report draws: from the shortest (to 100 ms) to the longest.
        const uint64_t low = Count(totals.get(), 0, 6) / 100 * 100;
        // For durations from 1234 to 5678 ms, low is 1200 and the width comes out as 300 ms.
        const uint64_t width = HistogramBinWidth(low, Count(totals.get(), 0, 7), kHistogramBins);
        Result bins = db.Query(Call("norvane_durations", 2),
                               Parameters(filter, {std::to_string(low), std::to_string(width)}), error);
        if (!bins) return false;
        // One bin more than the whole widths between low and the longest duration: (5678 - 1200) /
        // 300 + 1 = 15, the last one covering 5400 to 5700 ms.
        figures.histogram.resize((Count(totals.get(), 0, 7) - low) / width + 1);
        for (size_t i = 0; i < figures.histogram.size(); ++i) {
            figures.histogram[i].fromMs = low + i * width;
            figures.histogram[i].toMs = low + (i + 1) * width;
        }
        for (int row = 0; row < PQntuples(bins.get()); ++row) {
            const uint64_t bin = Count(bins.get(), row, 0);
            // Rows are placed by their bin number, so a bin without a row keeps its zero, and a
            // number beyond the last bin is left out.
            if (bin < figures.histogram.size()) figures.histogram[bin].count = Count(bins.get(), row, 1);
        }
    }

    // The slice keeps the lowest five ids of each reason, while count(*) still covers them all.
    // The filter plays no part here.
    Result rejected = db.Query("SELECT reason, count(*), (array_agg(id ORDER BY id))[1:" + std::to_string(kPlacesNamed) +
                                   "] FROM norvane_rejected GROUP BY reason ORDER BY reason",
                               {}, error);
    if (!rejected) return false;
    for (int row = 0; row < PQntuples(rejected.get()); ++row) {
        SkippedLines lines;
        lines.reason = Cell(rejected.get(), row, 0);
        lines.count = Count(rejected.get(), row, 1);
        // "{3,7}" -> norvane_rejected:3, norvane_rejected:7
        std::string ids = Cell(rejected.get(), row, 2);
        // Takes off the braces; a NULL cell gives an empty string and so no places.
        ids = ids.size() >= 2 ? ids.substr(1, ids.size() - 2) : std::string();
        for (size_t from = 0; from < ids.size();) {
            // After the last id find returns npos, which min turns into the end of the text. For
            // "3,7" the loop takes "3", then "7", and stops with `from` at 4.
            const size_t comma = std::min(ids.find(',', from), ids.size());
            lines.where.push_back("norvane_rejected:" + ids.substr(from, comma - from));
            from = comma + 1;
        }
        figures.skipped.push_back(lines);
    }
    // The transaction only read, so the figures hold whatever this returns.
    db.Query("COMMIT", {}, error);
    OrderFigures(figures);
    return true;
}

}  // namespace norvane
