// The report over hand-made record files: the edges a collector's files
// have (empty, torn, other versions, compressed) and the figures' rules.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cli/output/UtcTime.h"
#include "cli/report/EventIdSet.h"
#include "cli/report/RecordFiles.h"
#include "cli/report/ReportOptions.h"
#include "cli/report/ReportOutput.h"
#include "cli/report/StandOut.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

// The defaults describe a successful 20 second run, so a test states just what differs. Each
// setter returns the object itself, which lets calls be chained on a temporary; the result has to
// be copied before the full expression ends, as the braced lists below do.
struct RecordSpec {
    std::string label = "A1";
    std::string outcome = "success";
    std::string end = "2027-01-04T08:00:20.000Z";
    int64_t durationMs = 20000;
    std::string host = "bench-1";
    std::string lot;
    std::string detail;
    std::string version = "1.1";

    RecordSpec& Label(std::string value)
    {
        label = std::move(value);
        return *this;
    }
    RecordSpec& Outcome(std::string value)
    {
        outcome = std::move(value);
        return *this;
    }
    RecordSpec& End(std::string value)
    {
        end = std::move(value);
        return *this;
    }
    RecordSpec& DurationMs(int64_t value)
    {
        durationMs = value;
        return *this;
    }
    RecordSpec& Host(std::string value)
    {
        host = std::move(value);
        return *this;
    }
    RecordSpec& Lot(std::string value)
    {
        lot = std::move(value);
        return *this;
    }
    RecordSpec& Detail(std::string value)
    {
        detail = std::move(value);
        return *this;
    }
    RecordSpec& Version(std::string value)
    {
        version = std::move(value);
        return *this;
    }
};

// Each record its own event: "00000000-0000-4000-8000-000000000001", ...
std::string NextEventId()
{
    // The counter runs on across all tests in the process, so two calls do not yield the same id.
    // A test that wants a copy of a record has to reuse the finished text.
    static unsigned next = 0;
    char id[40];
    std::snprintf(id, sizeof id, "00000000-0000-4000-8000-%012x", ++next);
    return id;
}

// One record as norvane-flash writes it (every member, in its order).
std::string Record(const RecordSpec& run)
{
    // The record stores both ends of the run, but the spec gives just the end and the duration.
    // With the defaults, 08:00:20.000 less 20000 ms gives a start of 08:00:00.000.
    int64_t endMs = 0;
    EXPECT_TRUE(ParseUtcTime(run.end, endMs));
    const bool ok = run.outcome == "success";
    // An empty string becomes a bare null, otherwise the value is quoted. Nothing is escaped, so a
    // spec value must not contain quotes, backslashes or control characters.
    auto text = [](const std::string& value) { return value.empty() ? std::string("null") : "\"" + value + "\""; };
    // Version 1.0 leaves the member out entirely instead of writing null, and a lot set on such a
    // spec is dropped.
    std::string lot = run.version == "1.0" ? "" : ",\"lot\":" + text(run.lot);
    // The label also goes into physical_path, so slots with different labels differ in their place
    // too. Any outcome other than success gets the same result code 7 and exit code 5.
    return "{\"slot\":1,\"slot_label\":" + text(run.label) + ",\"physical_path\":\"pci-0000:00:14.0-usb-0:" + run.label +
           ":1.0\",\"start\":\"" + UtcTimeText(endMs - run.durationMs) + "\",\"end\":\"" + run.end +
           "\",\"durationMs\":" + std::to_string(run.durationMs) + ",\"host\":" + text(run.host) +
           ",\"port\":\"/dev/ttyUSB0\",\"tty\":\"/dev/ttyUSB0\",\"name\":null,\"usbId\":\"0403:6001\",\"serial\":null,"
           "\"model\":\"ZKS-310\",\"firmware\":\"6.1.1\",\"standIn\":true,\"imageSha256\":null,\"loaderSha256\":null,"
           "\"bytesSent\":118826,\"resultCode\":" + std::string(ok ? "1" : "7") + ",\"outcome\":\"" + run.outcome +
           "\",\"status\":\"x\",\"detail\":" + text(run.detail) + ",\"exitCode\":" + (ok ? "0" : "5") +
           ",\"note\":null" + lot + ",\"event_id\":\"" + NextEventId() + "\","
           "\"run_id\":\"5d1f2b7e-3b7e-4e61-8d5c-2a9f0e4b7c21\",\"tool_version\":\"1.0.0\",\"schema_version\":\"" +
           run.version + "\"}";
}

// Gives each test a directory of its own and a shortcut from written files to report figures.
// Files are written first, then Report reads them by path; the directory goes away with its
// contents when the test ends.
class ReportFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/norvane-report-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& text)
    {
        const fs::path path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a caller can read the file. Binary mode keeps the bytes as given, which the cut
        // gzip file needs.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Every record ends in a line break, because a last line without one is reported as torn. The
    // ids are made here, so equal specs still give separate events.
    static std::string Lines(const std::vector<RecordSpec>& runs)
    {
        std::string text;
        for (const RecordSpec& run : runs) text += Record(run) + "\n";
        return text;
    }
    ReportFigures Report(const std::vector<std::string>& paths, const ReportFilter& filter = {},
                         GroupBy by = GroupBy::None)
    {
        // After a call errors_ holds the messages of that call alone, so a test can call Report
        // repeatedly and check each result.
        errors_.clear();
        return ReportFromFiles(paths, filter, by, errors_);
    }

    fs::path dir_;
    std::vector<std::string> errors_;
};

TEST_F(ReportFilesTest, EmptyFileGivesAReportOfNoRuns)
{
    const ReportFigures figures = Report({Write("empty.jsonl", "")});
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(figures.totals.counts.runs, 0u);
    // With no runs there is nothing to divide by, so yield, rate and median are absent rather than
    // zero; the JSON shows the yield as null.
    EXPECT_FALSE(figures.totals.counts.Yield());
    EXPECT_FALSE(figures.totals.UnitsPerHour());
    EXPECT_FALSE(figures.totals.duration.medianMs);
    EXPECT_EQ(figures.SkippedCount(), 0u);
    EXPECT_NE(ReportText(figures, {}).find("No runs in the records chosen."), std::string::npos);
    EXPECT_NE(ReportJson(figures, {}).find("\"totals\":{\"runs\":0,\"successes\":0,\"failures\":0,\"yield\":null"),
              std::string::npos);
}

// What is not a record is counted by why, named by file and line, and the
// records around it still count.
TEST_F(ReportFilesTest, LinesThatAreNotRecordsAreCountedAndNamed)
{
    std::string text = Lines({{}, RecordSpec{}.Outcome("timeout")});
    text += Record(RecordSpec{}.Version("2.0")) + "\n";           // line 3: a later major version
    text += "\n";                                         // line 4: blank, not a record and not a fault
    text += "{\"event\":\"status\",\"schema_version\":\"1.1\"}\n";  // line 5: --json output, not a record
    text += "Jan  4 08:00:00 bench-1 norvane-flash: hello\n";        // line 6: a syslog line
    text += Record({}).substr(0, 100);                    // line 7: torn by a writer that stopped
    const std::string path = Write("mixed.jsonl", text);
    const ReportFigures figures = Report({path});
    EXPECT_TRUE(errors_.empty());
    // Lines that were skipped are not part of recordsRead, so it is 2 although the file has six
    // lines with text.
    EXPECT_EQ(figures.recordsRead, 2u);
    EXPECT_EQ(figures.totals.counts.runs, 2u);
    EXPECT_EQ(figures.totals.counts.successes, 1u);
    ASSERT_EQ(figures.skipped.size(), 4u);
    // Keyed by reason so that the checks do not depend on the order in which the reasons are
    // listed.
    std::map<std::string, std::vector<std::string>> byReason;
    for (const SkippedLines& lines : figures.skipped) {
        EXPECT_EQ(lines.count, lines.where.size());
        byReason[lines.reason] = lines.where;
    }
    EXPECT_EQ(byReason["schema version 2.0"], std::vector<std::string>{path + ":3"});
    EXPECT_EQ(byReason["not a JSON object"], std::vector<std::string>{path + ":6"});
    EXPECT_EQ(byReason["torn last line (no line break)"], std::vector<std::string>{path + ":7"});
    EXPECT_EQ(byReason["not a run record (slot missing or of the wrong type)"], std::vector<std::string>{path + ":5"});
    EXPECT_EQ(figures.SkippedCount(), 4u);
    const std::string shown = ReportText(figures, {});
    EXPECT_NE(shown.find("Skipped lines: 4"), std::string::npos) << shown;
    EXPECT_NE(shown.find("schema version 2.0: " + path + ":3"), std::string::npos) << shown;
}

// A line longer than any record (17 MiB without a break) is cut and counted,
// not held whole, and the records after it still count.
TEST_F(ReportFilesTest, AnEndlessLineIsCountedNotHeld)
{
    // One record stands before the long line and two after it, so a total of 3 shows that reading
    // resumed right after its line break. The long line still counts as a single line, number 2.
    const std::string path = Write("long.jsonl", Lines({{}}) + std::string(17 << 20, 'x') + "\n" + Lines({{}, {}}));
    const ReportFigures figures = Report({path});
    EXPECT_EQ(figures.totals.counts.runs, 3u);
    ASSERT_EQ(figures.skipped.size(), 1u);
    EXPECT_EQ(figures.skipped[0].reason, "not a JSON object");
    EXPECT_EQ(figures.skipped[0].where, std::vector<std::string>{path + ":2"});
}

// Records of 1.0 (before lots) and 1.1 are read alike; 1.0 has no lot.
TEST_F(ReportFilesTest, EarlierMinorVersionsAreRead)
{
    // Version 1.7 is newer than the 1.1 used elsewhere and is still read, while 2.0 is skipped in
    // the test above: the major number decides.
    const std::string path = Write("v.jsonl", Lines({RecordSpec{}.Version("1.0"), RecordSpec{}.Lot("L1"), RecordSpec{}.Lot("L1").Version("1.7")}));
    ReportFilter filter;
    EXPECT_EQ(Report({path}).totals.counts.runs, 3u);
    // A record without a lot does not match a lot filter, so the 1.0 record drops out and two
    // remain.
    filter.lots = {"L1"};
    EXPECT_EQ(Report({path}, filter).totals.counts.runs, 2u);
}

TEST_F(ReportFilesTest, WindowWithoutRunsAndFilters)
{
    // The window is tested against a run's end. The second run starts at 09:29:40 and ends at
    // 09:30:00, so a limit of 09:30:00 takes it in as --since and leaves it out as --until; going
    // by the start would reverse both.
    const std::string path = Write("w.jsonl", Lines({RecordSpec{}.End("2027-01-04T08:00:20.000Z").Host("bench-1"),
                                                     RecordSpec{}.End("2027-01-04T09:30:00.000Z").Host("bench-2"),
                                                     RecordSpec{}.End("2027-01-05T10:00:00.000Z").Host("bench-2")}));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        uint64_t runs;
    };
    const std::vector<Case> cases = {
        {"all", {}, 3},
        {"since is inclusive", {"--since", "2027-01-04T09:30:00.000Z"}, 2},
        {"until is exclusive", {"--until", "2027-01-04T09:30:00.000Z"}, 1},
        {"a day", {"--since", "2027-01-04", "--until", "2027-01-05"}, 2},
        {"no runs in the window", {"--since", "2027-02-01"}, 0},
        {"host", {"--host", "bench-2"}, 2},
        {"two hosts", {"--host", "bench-2", "--host", "bench-1"}, 3},
        {"model", {"--model", "ZKM-420"}, 0},
        {"relative to now", {"--since", "1h"}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--report", path};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The second argument is the current time in milliseconds since 1970, here
        // 2027-01-15T08:00:00Z. It is fixed so that "1h" gives 07:00 that day, later than all
        // three runs, whenever the test is run.
        const ReportParseResult parsed = ParseReportCommandLine(args, 1800000000000);
        ASSERT_TRUE(parsed.ok) << c.name << ": " << parsed.error;
        const ReportFigures figures = Report(parsed.options.sources, parsed.options.filter);
        EXPECT_EQ(figures.totals.counts.runs, c.runs) << c.name;
        // Filters choose among records already read, so this stays 3 even where no run matches.
        EXPECT_EQ(figures.recordsRead, 3u) << c.name;
    }
}

TEST_F(ReportFilesTest, OneSlotOnlyStandsOutNever)
{
    std::vector<RecordSpec> runs(10, RecordSpec{});
    // Six failures in ten would be a high rate, but with a single slot there are no other runs to
    // compare it with.
    for (int i = 0; i < 6; ++i) runs[static_cast<size_t>(i)].outcome = "timeout";
    const ReportFigures figures = Report({Write("one.jsonl", Lines(runs))});
    ASSERT_EQ(figures.slots.size(), 1u);
    EXPECT_EQ(figures.slots[0].counts.runs, 10u);
    EXPECT_EQ(figures.slots[0].counts.Failures(), 6u);
    EXPECT_TRUE(figures.standOut.empty());
}

// A worn pogo pin: one slot of eight fails ten times as often as the rest.
TEST_F(ReportFilesTest, TheSlotThatFailsMoreStandsOut)
{
    std::vector<RecordSpec> runs;
    int minute = 0;
    for (int slot = 1; slot <= 8; ++slot) {
        for (int i = 0; i < 100; ++i) {
            RecordSpec run;
            run.label = "A" + std::to_string(slot);
            // Runs end one minute apart across all slots, so the 800 runs cover 13:20 to 02:39 the
            // next day. That touches 14 clock hours, with 40 runs in the first and 40 in the last.
            run.end = UtcTimeText(1830000000000 + 60000 * minute++);
            // Over i from 0 to 99 the first test is true 20 times and the second twice. A3
            // therefore has 20 failures, and the other seven slots have 7 * 2 = 14 in 700 runs.
            const bool fails = slot == 3 ? i % 5 == 0 : i % 50 == 0;  // 20 % against 2 %
            run.outcome = fails ? "refused" : "success";
            run.detail = fails ? "FlashWrite failed at Segment 1" : "";
            runs.push_back(run);
        }
    }
    const ReportFigures figures = Report({Write("eight.jsonl", Lines(runs))}, {}, GroupBy::Hour);
    ASSERT_EQ(figures.slots.size(), 8u);
    EXPECT_EQ(figures.slots[0].label, "A1");
    EXPECT_EQ(figures.slots[2].label, "A3");
    ASSERT_EQ(figures.standOut.size(), 1u);
    const StandOutRow& row = figures.standOut[0];
    // The row refers to its slot by index into figures.slots, so it has meaning only together with
    // the same figures.
    EXPECT_EQ(figures.slots[row.slot].label, "A3");
    EXPECT_EQ(row.failures, 20u);
    EXPECT_EQ(row.restFailures, 14u);
    EXPECT_EQ(row.restRuns, 700u);
    // The ratio is optional, so it is checked before it is dereferenced. Here it is 20/100 over
    // 14/700, that is 0.20 / 0.02 = 10.
    ASSERT_TRUE(row.rateRatio);
    EXPECT_NEAR(*row.rateRatio, 10.0, 1e-9);
    EXPECT_LT(row.pValue, 1e-6);
    ASSERT_EQ(figures.causes.size(), 1u);
    // All failures carry the same detail text and so form one cause: 20 from A3 and 14 from the
    // others.
    EXPECT_EQ(figures.causes[0].count, 34u);
    EXPECT_EQ(figures.causes[0].detail, "FlashWrite failed at Segment 1");
    // 800 minutes: 14 hours, the first and last partly.
    EXPECT_EQ(figures.hours.size(), figures.groups.size());
    // The hour counts must add up to all the runs, so none is lost or counted twice at the turn of
    // an hour.
    uint64_t runsInHours = 0;
    for (const HourRow& hour : figures.hours) runsInHours += hour.counts.runs;
    EXPECT_EQ(runsInHours, 800u);
    EXPECT_NE(ReportText(figures, {}).find("A3: 20 of 100 runs failed (20.0 %), the other slots 14 of 700 (2.0 %): "
                                           "10.0 times the rate"),
              std::string::npos);
}

// The durations' percentiles are values that occurred, counted as SQL's
// percentile_disc counts them.
TEST_F(ReportFilesTest, PercentilesAreDiscrete)
{
    // The values are deliberately out of order. Sorted, they are 1000 to 9000 in steps of 1000,
    // then ten times 10000, then a single 30000.
    std::vector<RecordSpec> runs;
    for (int ms : {9000, 1000, 5000, 3000, 7000, 2000, 4000, 6000, 8000, 10000, 10000, 10000, 10000, 10000, 10000,
                   10000, 10000, 10000, 10000, 30000}) {
        runs.push_back(RecordSpec{}.DurationMs(ms));
    }
    const ReportFigures figures = Report({Write("d.jsonl", Lines(runs))});
    EXPECT_EQ(figures.totals.duration.medianMs, 10000u);  // the 10th of 20
    // This is the check that tells the methods apart: interpolating between the 19th and 20th
    // values would give 11000, a duration no run had.
    EXPECT_EQ(figures.totals.duration.p95Ms, 10000u);     // the 19th of 20
    // Each run falls into a bin, the 30000 outlier included. The first bin begins at the shortest
    // duration and the last one ends above the longest.
    uint64_t binned = 0;
    for (const HistogramBin& bin : figures.histogram) binned += bin.count;
    EXPECT_EQ(binned, 20u);
    EXPECT_EQ(figures.histogram.front().fromMs, 1000u);
    EXPECT_GT(figures.histogram.back().toMs, 30000u);
}

// Rotated logs are compressed: read by their content, with the plain ones.
TEST_F(ReportFilesTest, CompressedFilesAreReadAndACutOneIsNamed)
{
    const std::string text = Lines({{}, RecordSpec{}.Outcome("timeout"), {}});
    const std::string gz = (dir_ / "runs.jsonl.1.gz").string();
    gzFile file = gzopen(gz.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // gzwrite returns the number of uncompressed bytes it took, so the result is compared with the
    // text's own size.
    ASSERT_EQ(gzwrite(file, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // Closing writes out the remaining compressed data and the gzip trailer; before that the file
    // is incomplete and would be reported as cut.
    ASSERT_EQ(gzclose(file), Z_OK);
    const std::string plain = Write("runs.jsonl", Lines({{}}));
    ReportFigures figures = Report({gz, plain});
    EXPECT_TRUE(errors_.empty());
    EXPECT_EQ(figures.totals.counts.runs, 4u);
    EXPECT_EQ(figures.totals.counts.successes, 3u);

    // The stream buffer iterators copy the bytes unchanged, where formatted input would skip bytes
    // that look like white space.
    const std::string whole = [&] {
        std::ifstream in(gz, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    // A gzip file ends in an 8 byte trailer with checksum and length, so dropping 12 bytes also
    // removes the last 4 bytes of compressed data.
    const std::string cut = Write("cut.gz", whole.substr(0, whole.size() - 12));
    figures = Report({cut, plain});
    // The damaged file yields one message and does not stop the report: the plain file after it is
    // still read.
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find(cut), std::string::npos) << errors_[0];
    EXPECT_EQ(figures.totals.counts.runs, figures.recordsRead);  // what came before the cut still counts
    // The plain file alone guarantees one record. How many come out of the cut file depends on
    // where decompression stops, so no exact number is expected.
    EXPECT_GE(figures.recordsRead, 1u);

    // A file that cannot be opened is handled in the same way, leaving the one run of the plain
    // file.
    figures = Report({(dir_ / "missing.jsonl").string(), plain});
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_NE(errors_[0].find("cannot open"), std::string::npos);
    EXPECT_EQ(figures.totals.counts.runs, 1u);
}

// A collector delivers at least once: a record's copy (same event_id) is
// counted once, and the copies are counted as such; so is a file given twice.
TEST_F(ReportFilesTest, CopiesOfARecordCountOnce)
{
    // The text is kept and written twice, because calling Record again would give a new event_id
    // and thus no copy.
    const std::string first = Record({});
    const std::string path = Write("c.jsonl", first + "\n" + Record(RecordSpec{}.Outcome("timeout")) + "\n" + first + "\n");
    ReportFigures figures = Report({path});
    EXPECT_EQ(figures.totals.counts.runs, 2u);
    ASSERT_EQ(figures.skipped.size(), 1u);
    EXPECT_EQ(figures.skipped[0].reason, "a copy of an earlier record (the same event_id)");
    EXPECT_EQ(figures.skipped[0].where, std::vector<std::string>{path + ":3"});
    // Ids are remembered across the files of one report but not between reports. The first reading
    // skips one line and the second all three, which makes 4, while the two events still count.
    figures = Report({path, path});
    EXPECT_EQ(figures.totals.counts.runs, 2u);
    EXPECT_EQ(figures.SkippedCount(), 4u);
    // An id that is no UUID is no record of ours.
    std::string bad = first;
    // The 12 characters of the member name, its quotes, the colon and the opening quote are
    // stepped over, then the first 8 digits of the id are replaced. The length is unchanged and
    // the JSON stays valid, so just the id's form is at fault.
    bad.replace(bad.find("\"event_id\":\"") + 12, 8, "xxxxxxxx");
    figures = Report({Write("b.jsonl", bad + "\n")});
    ASSERT_EQ(figures.skipped.size(), 1u);
    EXPECT_EQ(figures.skipped[0].reason, "not a run record (event_id missing or of the wrong type)");
}

// Ids go in as two 64 bit halves, and Insert returns true when the id is new. Filling the set and
// then offering every id again shows that none was lost or altered while the table grew.
TEST(EventIdSetTest, KeepsEveryIdWholeAcrossGrowth)
{
    EventIdSet ids;
    // Up to 128 neighbouring values of i share a first half. The second half is i times an odd
    // number modulo 2^64, which differs for each i, so all 100000 pairs are distinct.
    for (uint64_t i = 1; i <= 100000; ++i) ASSERT_TRUE(ids.Insert(i >> 7, i * 0x9E3779B97F4A7C15ull));
    EXPECT_EQ(ids.Size(), 100000u);
    for (uint64_t i = 1; i <= 100000; ++i) ASSERT_FALSE(ids.Insert(i >> 7, i * 0x9E3779B97F4A7C15ull));
    // Ids that share one half are still told apart by the other.
    EXPECT_TRUE(ids.Insert(0, 1ull << 63));
    // The same two halves as before, swapped. A set that merged them by adding or by exclusive or
    // would take this for the id just inserted.
    EXPECT_TRUE(ids.Insert(1ull << 63, 0));
    EXPECT_FALSE(ids.Insert(0, 1ull << 63));
    // The nil id, which the table's empty slots look like, is an id too.
    EXPECT_TRUE(ids.Insert(0, 0));
    EXPECT_FALSE(ids.Insert(0, 0));
    // The 100000 ids of the loop, the two swapped ones and the nil id; refused repeats add
    // nothing.
    EXPECT_EQ(ids.Size(), 100003u);
}

TEST_F(ReportFilesTest, GroupsByHostLotAndDay)
{
    // The ends lie on the edges of a day: the last millisecond of 4 January and the first of 5
    // January. The third run starts at 23:59:40 on the 4th but belongs to the 5th, since groups go
    // by the end.
    const std::string path = Write("g.jsonl", Lines({RecordSpec{}.End("2027-01-04T08:00:00.000Z").Host("b1").Lot("L1"),
                                                     RecordSpec{}.Outcome("timeout").End("2027-01-04T23:59:59.999Z").Host("b2").Lot("L1"),
                                                     RecordSpec{}.End("2027-01-05T00:00:00.000Z").Host("b2")}));
    auto keys = [&](GroupBy by) {
        std::vector<std::string> result;
        for (const GroupRow& row : Report({path}, {}, by).groups) {
            // Written as key=successes/runs, so "b2=1/2" is one success in two runs on host b2.
            result.push_back(row.key + "=" + std::to_string(row.counts.successes) + "/" + std::to_string(row.counts.runs));
        }
        return result;
    };
    EXPECT_EQ(keys(GroupBy::Host), (std::vector<std::string>{"b1=1/1", "b2=1/2"}));
    // The run without a lot is not dropped; it forms a group with an empty key, which sorts first.
    EXPECT_EQ(keys(GroupBy::Lot), (std::vector<std::string>{"=1/1", "L1=1/2"}));
    EXPECT_EQ(keys(GroupBy::Day), (std::vector<std::string>{"2027-01-04=1/2", "2027-01-05=1/1"}));
    EXPECT_EQ(keys(GroupBy::Hour),
              (std::vector<std::string>{"2027-01-04T08:00Z=1/1", "2027-01-04T23:00Z=0/1", "2027-01-05T00:00Z=1/1"}));
}

TEST(ReportOptionsTest, BadCommandLinesAreRefused)
{
    // Each row pairs the arguments with a piece of the expected message. The message is searched
    // for that piece, so it may say more around it.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"--report"}, "--report needs a run log"},
        {{"--report", "a", "--by", "slot"}, "--by 'slot': use host, lot, model, hour or day"},
        {{"--report", "a", "--since", "yesterday"}, "--since 'yesterday': not a time"},
        {{"--report", "a", "--since", "2027-01-05", "--until", "2027-01-04"}, "--until must be later than --since"},
        {{"--report", "a", "postgresql://h/db"}, "either files or one database"},
        {{"--report", "a", "--port", "/dev/ttyUSB0"}, "option --port is not used with --report"},
        {{"--report", "a", "--json=yes"}, "option --json takes no value"},
        {{"--report", "a", "--html"}, "option --html needs a value"},
    };
    for (const auto& [args, error] : cases) {
        // No row uses a relative time, so the current time passed in does not matter and is 0.
        const ReportParseResult parsed = ParseReportCommandLine(args, 0);
        EXPECT_FALSE(parsed.ok) << args.back();
        EXPECT_NE(parsed.error.find(error), std::string::npos) << parsed.error;
    }
}

// The arguments are the failures in the sample, its size, the failures overall and the runs
// overall. The result is the chance of seeing at least that many failures in the sample if they
// were spread at random.
TEST(StandOutTest, FisherExactTestMatchesKnownValues)
{
    // Fisher's tea tasting: 3 of 4 right, one-sided p = 17/70.
    EXPECT_NEAR(FisherOneSided(3, 4, 4, 8), 17.0 / 70.0, 1e-12);
    // Getting all 4 right is one choice out of the 70 ways to pick 4 from 8. Exactly 3 right adds
    // 4 * 4 = 16 ways, hence the 17 above; at least 0 is certain, so the last case gives 1.
    EXPECT_NEAR(FisherOneSided(4, 4, 4, 8), 1.0 / 70.0, 1e-12);
    EXPECT_DOUBLE_EQ(FisherOneSided(0, 4, 4, 8), 1.0);
    // Large counts stay finite and small.
    const double p = FisherOneSided(200, 10000, 1000, 1000000);
    // About 10 failures would be expected in this sample and it has 200. Binomial coefficients of
    // this size exceed the range of a double, yet the result must neither overflow nor collapse to
    // zero.
    EXPECT_GT(p, 0.0);
    EXPECT_LT(p, 1e-40);
}

}  // namespace
}  // namespace norvane
