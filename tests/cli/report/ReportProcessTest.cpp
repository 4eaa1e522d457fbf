// norvane-flash --report over records the test makes with real bench and
// station runs against norvane-devsim: two slots, two lots, two hosts (the
// second in a UTS namespace of its own), successes, a refusal, a time-out and
// unplugs (one a bench takes for a time-out, one a station sees).
// The report's figures are checked against a count of the same records by a
// reader of its own, and the page against the report in headless Chromium.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/DevsimProcess.h"
#include "tests/devsim/MiniJson.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonObject;
using devsim_test::JsonReader;
using devsim_test::JsonValue;
using test::DevsimProcess;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;

constexpr uint32_t kRunMs = 90000;
const char kOtherHost[] = "station-b";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    return lines;
}

std::string Text(const JsonObject& object, const std::string& key)
{
    const auto found = object.find(key);
    if (found == object.end()) return "<missing>";
    const auto* text = std::get_if<std::string>(&found->second.value);
    return text ? *text : "";
}

double Number(const JsonObject& object, const std::string& key)
{
    const auto found = object.find(key);
    return found == object.end() ? -1 : found->second.Number().value_or(-1);
}

const JsonObject& Member(const JsonObject& object, const std::string& key)
{
    static const JsonObject none;
    const auto found = object.find(key);
    return found != object.end() && found->second.Object() ? *found->second.Object() : none;
}

std::vector<const JsonObject*> Items(const JsonObject& object, const std::string& key)
{
    std::vector<const JsonObject*> items;
    const auto found = object.find(key);
    if (found == object.end()) return items;
    const auto* array = std::get_if<std::shared_ptr<devsim_test::JsonArray>>(&found->second.value);
    if (array == nullptr) return items;
    for (const JsonValue& value : **array) items.push_back(value.Object());
    return items;
}

class ReportProcessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/norvane-report-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = new fs::path(pattern);
        logA_ = new std::string((*dir_ / "bench-a.jsonl").string());
        logB_ = new std::string((*dir_ / "station-b.jsonl").string());
        benchOutput_ = new std::vector<std::string>;
        // This host, lot L-A (3 good units expected): both good, then a refusal.
        Bench(*logA_, "L-A", {{}, {}}, false);
        Bench(*logA_, "L-A", {{}, {"--refuse", "flash-block:3"}}, false);
        // Another host, lot L-B: a time-out and an unplug, then both good.
        Bench(*logB_, "L-B", {{"--silent-from", "flash-block:2"}, {"--unplug-at", "flash-block:2"}}, true);
        Bench(*logB_, "L-B", {{}, {}}, true);
        // And a station there, whose device is pulled out in the middle.
        StationWithUnplug(*logB_, "L-B");
    }
    static void TearDownTestSuite()
    {
        fs::remove_all(*dir_);
        delete dir_;
        delete logA_;
        delete logB_;
        delete benchOutput_;
    }

    // One bench start of two devices, on stable names (slot1, slot2) as a
    // bench's udev links are. `otherHost`: under the host name kOtherHost.
    static void Bench(const std::string& log, const std::string& lot, const std::vector<std::vector<std::string>>& faults,
                      bool otherHost)
    {
        std::vector<std::unique_ptr<DevsimProcess>> devices;
        std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--log", log, "--lot", lot,
                                         "--expect", "3"};
        for (size_t i = 0; i < faults.size(); ++i) {
            const std::string link = (*dir_ / ("slot" + std::to_string(i + 1))).string();
            std::vector<std::string> simArgs = {"--no-line-rate", "--link", link};
            simArgs.insert(simArgs.end(), faults[i].begin(), faults[i].end());
            devices.push_back(std::make_unique<DevsimProcess>(*dir_, simArgs, DevsimProcess::Options{.name = "sim" + std::to_string(i), .once = true, .summary = false}));
            ASSERT_FALSE(devices.back()->Path().empty());
            args.push_back("--port");
            args.push_back(link);
        }
        if (otherHost) args = OnOtherHost(args);
        const RunResult run = RunProgram(args, {"NORVANE_EXTRA_PORTS="}, kRunMs);
        ASSERT_TRUE(run.ended);
        benchOutput_->push_back(run.out);
        for (auto& device : devices) device->End(true, kRunMs);
    }

    static std::vector<std::string> OnOtherHost(std::vector<std::string> args)
    {
        // A UTS namespace of its own (as root, or as a user namespace's root);
        // no fork: the program keeps the pid, and the signals sent to it.
        std::vector<std::string> wrapped = {"/usr/bin/unshare", "--uts"};
        if (geteuid() != 0) wrapped = {"/usr/bin/unshare", "--user", "--map-root-user", "--uts"};
        wrapped.insert(wrapped.end(), {"/bin/sh", "-c", "hostname \"$0\" && exec \"$@\"", kOtherHost});
        args.insert(args.begin(), wrapped.begin(), wrapped.end());
        return args;
    }

    // A station programming one device at line rate, which goes away (its
    // process ends, its port and link with it) once programming has begun.
    static void StationWithUnplug(const std::string& log, const std::string& lot)
    {
        const std::string link = (*dir_ / "station-slot").string();
        auto device = std::make_unique<DevsimProcess>(*dir_, std::vector<std::string>{"--link", link},
                                                      DevsimProcess::Options{.name = "unplugged", .once = false, .summary = false});
        ASSERT_FALSE(device->Path().empty());
        test::ChildProcess station(OnOtherHost({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--station", "--json", "--log",
                                                log, "--lot", lot}),
                                   {"NORVANE_EXTRA_PORTS=" + link + "=ZKS-310 (sim)"});
        ASSERT_TRUE(station.WaitForStdout("\"status\":\"Programming ...\"", kRunMs)) << station.Stdout() << station.Stderr();
        device->End(true, kRunMs);
        ASSERT_TRUE(station.WaitForStdout("\"event\":\"result\"", kRunMs)) << station.Stdout();
        station.Signal(SIGINT);
        ASSERT_TRUE(station.Wait(kRunMs));
        ASSERT_NE(station.Stdout().find("\"outcome\":\"unplugged\""), std::string::npos) << station.Stdout();
    }

    static RunResult Report(std::vector<std::string> args)
    {
        args.insert(args.begin(), {NORVANE_FLASH_BIN, "--report"});
        return RunProgram(args, {}, kRunMs);
    }

    static JsonObject ReportJson(std::vector<std::string> args)
    {
        args.push_back("--json");
        const RunResult run = Report(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto parsed = JsonReader(run.out.substr(0, run.out.find('\n'))).ParseDocument();
        EXPECT_TRUE(parsed && parsed->Object()) << run.out;
        return parsed && parsed->Object() ? *parsed->Object() : JsonObject{};
    }

    static fs::path* dir_;
    static std::string* logA_;
    static std::string* logB_;
    static std::vector<std::string>* benchOutput_;
};

fs::path* ReportProcessTest::dir_ = nullptr;
std::string* ReportProcessTest::logA_ = nullptr;
std::string* ReportProcessTest::logB_ = nullptr;
std::vector<std::string>* ReportProcessTest::benchOutput_ = nullptr;

// What the records say, counted here by this test's own reader.
struct Expected {
    uint64_t runs = 0, successes = 0;
    std::map<std::string, std::pair<uint64_t, uint64_t>> slots;  // "host place" -> runs, failures
    std::map<std::string, uint64_t> causes;                       // "outcome detail" -> count
    std::set<std::string> hosts, lots;
    std::vector<std::string> unpluggedOutcomes;  // of the records noted as unplugged
};

Expected CountRecords(const std::vector<std::string>& paths)
{
    Expected expected;
    for (const std::string& path : paths) {
        for (const std::string& line : Lines(ReadFileText(path))) {
            const auto parsed = JsonReader(line).ParseDocument();
            if (!parsed || !parsed->Object()) {
                ADD_FAILURE() << "not a record: " << line;
                continue;
            }
            const JsonObject& record = *parsed->Object();
            const bool ok = Text(record, "outcome") == "success";
            ++expected.runs;
            expected.successes += ok ? 1 : 0;
            auto& slot = expected.slots[Text(record, "host") + " " + Text(record, "port")];
            ++slot.first;
            slot.second += ok ? 0 : 1;
            if (!ok) ++expected.causes[Text(record, "outcome") + " " + Text(record, "detail")];
            expected.hosts.insert(Text(record, "host"));
            expected.lots.insert(Text(record, "lot"));
            if (Text(record, "note").rfind("Unplugged during the run.", 0) == 0) {
                expected.unpluggedOutcomes.push_back(Text(record, "outcome"));
            }
        }
    }
    return expected;
}

TEST_F(ReportProcessTest, FiguresEqualTheRecordsOfRealRuns)
{
    const Expected expected = CountRecords({*logA_, *logB_});
    // The runs were what this test made them.
    EXPECT_EQ(expected.runs, 9u);
    EXPECT_EQ(expected.successes, 5u);
    EXPECT_EQ(expected.hosts.size(), 2u);
    EXPECT_TRUE(expected.hosts.count(kOtherHost));
    EXPECT_EQ(expected.lots, (std::set<std::string>{"L-A", "L-B"}));
    EXPECT_EQ(expected.slots.size(), 5u);
    std::set<std::string> failures;
    for (const auto& [cause, count] : expected.causes) failures.insert(cause.substr(0, cause.find(' ')));
    EXPECT_TRUE(failures.count("refused") && failures.count("timeout")) << ::testing::PrintToString(failures);
    // A bench sees the device unplugged mid-run as one that went silent: a
    // second time-out, the same cause as the silent one. The station notes its
    // unplugged run as such; the run itself ends as interrupted when the
    // station saw the port go first, or as a time-out when the line's loss
    // ended it first (a race that a slower build, under a sanitizer, tips).
    ASSERT_EQ(expected.unpluggedOutcomes.size(), 1u);
    const std::string& stationOutcome = expected.unpluggedOutcomes[0];
    EXPECT_TRUE(stationOutcome == "interrupted" || stationOutcome == "timeout") << stationOutcome;
    // A line that went away ends a run as a time-out with no detail when
    // the loss is seen while a reply is awaited, or with the write error
    // when it is seen at the next write; which one depends on the timing.
    const bool stationTimedOut = stationOutcome == "timeout";
    uint64_t timeouts = 0, interrupted = 0;
    for (const auto& [cause, count] : expected.causes) {
        if (cause.rfind("timeout ", 0) == 0) {
            EXPECT_TRUE(cause == "timeout " || cause == "timeout RS-Port write error - Check cabling") << cause;
            timeouts += count;
        } else if (cause.rfind("interrupted ", 0) == 0) {
            interrupted += count;
        } else {
            EXPECT_EQ(cause, "refused FlashWrite failed at Segment 1, Write Offset $1f4");
            EXPECT_EQ(count, 1u);
        }
    }
    EXPECT_EQ(timeouts, stationTimedOut ? 3u : 2u) << ::testing::PrintToString(expected.causes);
    EXPECT_EQ(interrupted, stationTimedOut ? 0u : 1u) << ::testing::PrintToString(expected.causes);
    EXPECT_EQ(expected.causes.count("refused FlashWrite failed at Segment 1, Write Offset $1f4"), 1u);

    const JsonObject report = ReportJson({*logA_, *logB_});
    const JsonObject& totals = Member(report, "totals");
    EXPECT_EQ(Number(totals, "runs"), 9);
    EXPECT_EQ(Number(totals, "successes"), 5);
    EXPECT_NEAR(Number(totals, "yield"), 5.0 / 9.0, 1e-11);  // twelve digits
    EXPECT_GT(Number(totals, "unitsPerHour"), 0);
    EXPECT_GT(Number(totals, "medianMs"), 0);
    EXPECT_GE(Number(totals, "p95Ms"), Number(totals, "medianMs"));
    EXPECT_EQ(Number(Member(report, "skipped"), "count"), 0);

    std::map<std::string, std::pair<uint64_t, uint64_t>> slots;
    for (const JsonObject* slot : Items(report, "slots")) {
        slots[Text(*slot, "host") + " " + Text(*slot, "place")] = {static_cast<uint64_t>(Number(*slot, "runs")),
                                                                   static_cast<uint64_t>(Number(*slot, "failures"))};
        const bool failed = Number(*slot, "failures") > 0;
        EXPECT_EQ(Member(*slot, "lastFailure").empty(), !failed) << Text(*slot, "place");
    }
    EXPECT_EQ(slots, expected.slots);
    std::map<std::string, uint64_t> causes;
    for (const JsonObject* cause : Items(report, "causes")) {
        causes[Text(*cause, "outcome") + " " + Text(*cause, "detail")] = static_cast<uint64_t>(Number(*cause, "count"));
    }
    EXPECT_EQ(causes, expected.causes);
}

TEST_F(ReportProcessTest, ChoosesByHostAndLotAndGroups)
{
    EXPECT_EQ(Number(Member(ReportJson({*logA_, *logB_, "--host", kOtherHost}), "totals"), "runs"), 5);
    EXPECT_EQ(Number(Member(ReportJson({*logA_, *logB_, "--lot", "L-A"}), "totals"), "successes"), 3);
    EXPECT_EQ(Number(Member(ReportJson({*logA_, *logB_, "--since", "2099-01-01"}), "totals"), "runs"), 0);
    std::map<std::string, double> byLot;
    // Kept in a variable: a range-for ends the life of the temporaries in its range before its body.
    const JsonObject byLotReport = ReportJson({*logA_, *logB_, "--by", "lot"});
    for (const JsonObject* row : Items(Member(byLotReport, "groups"), "rows")) {
        byLot[Text(*row, "key")] = Number(*row, "yield");
    }
    EXPECT_EQ(byLot, (std::map<std::string, double>{{"L-A", 0.75}, {"L-B", 0.4}}));

    // Standard input, as a pipe from zcat or a collector would give it.
    const RunResult piped = RunProgram({"/bin/sh", "-c", "exec \"$0\" --report - < \"$1\"", NORVANE_FLASH_BIN, *logB_}, {},
                                       kRunMs);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.out.find("Run records: 5 read from (standard input); 5 chosen"), std::string::npos) << piped.out;
    EXPECT_NE(piped.out.find("Slots that stand out"), std::string::npos);
}

TEST_F(ReportProcessTest, TheBenchCountsTheLotAcrossStarts)
{
    ASSERT_EQ(benchOutput_->size(), 4u);
    EXPECT_NE((*benchOutput_)[0].find("Lot L-A: 2 of 3 good units\n"), std::string::npos) << (*benchOutput_)[0];
    EXPECT_NE((*benchOutput_)[1].find("Lot L-A: 3 of 3 good units - the lot is complete"), std::string::npos)
        << (*benchOutput_)[1];
    EXPECT_NE((*benchOutput_)[2].find("Lot L-B: 0 of 3 good units"), std::string::npos) << (*benchOutput_)[2];
}

// Each fault is one line naming what went wrong, and what could be read is
// still reported.
TEST_F(ReportProcessTest, FaultsAreOneClearMessage)
{
    const std::string missing = (*dir_ / "missing.jsonl").string();
    RunResult run = Report({missing, *logA_});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "norvane-flash: cannot open " + missing + ": No such file or directory\n");
    EXPECT_NE(run.out.find("Run records: 4 read from " + missing + ", " + *logA_ + "; 4 chosen"), std::string::npos)
        << run.out;

    run = Report({*logA_, "--by", "slot"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err, "norvane-flash: --by 'slot': use host, lot, model, hour or day\nTry 'norvane-flash --help'.\n");
    EXPECT_TRUE(run.out.empty());

    run = Report({*logA_, "--html", (*dir_ / "no-such-folder" / "page.html").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("cannot write " + (*dir_ / "no-such-folder" / "page.html").string()), std::string::npos);

    test::ChildProcess full({NORVANE_FLASH_BIN, "--report", *logA_}, {}, "/dev/full");
    ASSERT_TRUE(full.Wait(kRunMs));
    EXPECT_EQ(full.ExitCode(), 1);
    EXPECT_EQ(full.Stderr(), "norvane-flash: cannot write the report to standard output\n");

    run = Report({"postgresql://nobody@127.0.0.1:1/none"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("norvane-flash: cannot connect to the database: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

// The page in a real browser: it renders, without a script, and shows the
// report's figures.
TEST_F(ReportProcessTest, ThePageShowsTheReportsFiguresInABrowser)
{
    const std::string page = (*dir_ / "report.html").string();
    const RunResult made = Report({*logA_, *logB_, "--html", page});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const std::string html = ReadFileText(page);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http://"), html.find("http://www.w3.org/2000/svg"));  // no address but SVG's name
    EXPECT_EQ(html.find("https://"), std::string::npos);

    const std::string profile = (*dir_ / "chromium").string();
    const std::vector<std::string> chromium = {"/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                                               "--user-data-dir=" + profile, "--no-first-run"};
    std::vector<std::string> dump = chromium;
    dump.insert(dump.end(), {"--dump-dom", "file://" + page});
    const RunResult dom = RunProgram(dump, {}, kRunMs);
    ASSERT_EQ(dom.exitCode, 0) << dom.err;
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"runs", "9"}, {"successes", "5"}, {"failures", "4"}, {"yield", "55.6 %"}}) {
        EXPECT_NE(dom.out.find("<span data-figure=\"" + name + "\">" + value + "</span>"), std::string::npos) << name;
    }
    EXPECT_NE(dom.out.find("aria-label=\"Yield per hour\""), std::string::npos);
    EXPECT_NE(dom.out.find("aria-label=\"Slots by yield\""), std::string::npos);
    EXPECT_NE(dom.out.find("aria-label=\"Durations\""), std::string::npos);
    EXPECT_NE(dom.out.find("data-cause=\"refused\""), std::string::npos);

    const std::string shot = (*dir_ / "report.png").string();
    std::vector<std::string> screenshot = chromium;
    screenshot.insert(screenshot.end(), {"--screenshot=" + shot, "--window-size=1100,1600", "file://" + page});
    const RunResult drawn = RunProgram(screenshot, {}, kRunMs);
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    // A page drawn: a PNG of some size, not a blank one of a few hundred bytes.
    EXPECT_GT(fs::file_size(shot), 20000u);
}

}  // namespace
}  // namespace norvane
