// The pieces of a bench run that need no device: the plan (ports, the same
// device twice, the rerun command) and the display texts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/bench/BenchDisplay.h"
#include "cli/bench/BenchPlan.h"
#include "cli/run/ExitCodes.h"
#include "tests/cli/CliTestHelpers.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using namespace test;  // the JSON accessors and TempDir

// Calls the planning and display functions directly and compares the returned values and texts, so
// no program is started. The plan tests pass PlanBench named ports, listed ports and a folder,
// then read ok, exitCode, error and devices. The display tests build slot views or results by
// hand; SampleResults gives them one success and one refusal to run through the table and JSON
// formatters. Nothing changeable is shared between tests, so they can run in any order. This text
// is compared character for character.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";

TEST(BenchPlanTest, SameDeviceUnderTwoNamesIsAUsageError)
{
    TempDir dir;
    fs::create_symlink("/dev/null", dir.Path() / "by-id-link");
    // The second link points at the first, so reaching /dev/null from it takes two steps. A check
    // that followed one link would take the two for different devices.
    fs::create_symlink(dir.Path() / "by-id-link", dir.Path() / "second-link");
    const std::string link = (dir.Path() / "by-id-link").string();
    const std::string second = (dir.Path() / "second-link").string();

    // The accepted case comes first: link stands for /dev/null, which differs from both other
    // ports. Without it, a PlanBench that refused every list would pass the rest of this test.
    BenchPlan plan = PlanBench({"/dev/zero", link, "/dev/full"}, false, "ZKS-310", {}, dir.Path().string());
    EXPECT_TRUE(plan.ok);

    // The repeated device is a link beside its target, then two links to one target, then one path
    // twice. In the second row the pair sits at both ends, so comparing neighbours is not enough.
    for (const auto& ports : std::vector<std::vector<std::string>>{{"/dev/zero", link, "/dev/null"},
                                                                    {second, "/dev/zero", link},
                                                                    {"/dev/zero", "/dev/zero"}}) {
        plan = PlanBench(ports, false, "ZKS-310", {}, dir.Path().string());
        EXPECT_FALSE(plan.ok);
        EXPECT_EQ(plan.exitCode, kExitUsage);
        EXPECT_NE(plan.error.find("are the same device"), std::string::npos) << plan.error;
    }
    // Paths that do not exist are told apart by where they would be.
    plan = PlanBench({(dir.Path() / "a").string(), (dir.Path() / "." / "a").string()}, false, "ZKS-310", {},
                     dir.Path().string());
    // Neither path exists, so there is no device to compare. Both come to the same place once the
    // "." is dropped, and that is enough to refuse them.
    EXPECT_FALSE(plan.ok);
}

TEST(BenchPlanTest, AllTakesEveryPortNamedAfterTheModelInListOrder)
{
    // Two of the four entries qualify. The second belongs to another model, and the last is left
    // out because its name is in lower case: the match respects case.
    const std::vector<PortEntry> listed = {{"/dev/zero", "ZKS-310 (a)"},
                                           {"/dev/null", "ZKM-420 (b)"},
                                           {"/dev/full", "ZKS-310 (c)"},
                                           {"/dev/random", "zks-310 (d)"}};
    BenchPlan plan = PlanBench({}, true, "ZKS-310", listed, "/nonexistent");
    ASSERT_TRUE(plan.ok);
    // Fatal on a wrong count, since the lines below index the list.
    ASSERT_EQ(plan.devices.size(), 2u);
    EXPECT_EQ(plan.devices[0].slot, 1);
    EXPECT_EQ(plan.devices[0].port.path, "/dev/zero");
    EXPECT_EQ(plan.devices[0].friendlyName, "ZKS-310 (a)");
    // Slots count the chosen devices, not the listed ones: /dev/full is third in the list but gets
    // slot 2.
    EXPECT_EQ(plan.devices[1].slot, 2);
    EXPECT_EQ(plan.devices[1].port.path, "/dev/full");

    plan = PlanBench({}, true, "ZKS-310", {{"/dev/null", "ZKM-420 (b)"}}, "/nonexistent");
    EXPECT_FALSE(plan.ok);
    // Finding no matching port is a port error, unlike naming one device twice, which is a usage
    // error.
    EXPECT_EQ(plan.exitCode, kExitPort);
}

TEST(BenchPlanTest, AllKeepsOneNameOfADeviceListedTwice)
{
    // The extra ports can list a link to a device the system lists too: one
    // device, programmed once under its first name.
    TempDir dir;
    fs::create_symlink("/dev/zero", dir.Path() / "zks310");
    const std::string link = (dir.Path() / "zks310").string();
    const std::vector<PortEntry> listed = {{"/dev/zero", "ZKS-310 (a)"}, {"/dev/full", "ZKS-310 (b)"},
                                           {link, "ZKS-310 (link to a)"}};
    BenchPlan plan = PlanBench({}, true, "ZKS-310", listed, dir.Path().string());
    ASSERT_TRUE(plan.ok) << plan.error;
    // Three names match the model, but the link leads to /dev/zero, so two devices remain. A
    // repeat that --all finds is dropped quietly, while one typed with --port is refused.
    ASSERT_EQ(plan.devices.size(), 2u);
    EXPECT_EQ(plan.devices[0].port.path, "/dev/zero");
    EXPECT_EQ(plan.devices[1].port.path, "/dev/full");
    // A device named with --port and found again by --all: once.
    plan = PlanBench({link}, true, "ZKS-310", listed, dir.Path().string());
    ASSERT_TRUE(plan.ok) << plan.error;
    ASSERT_EQ(plan.devices.size(), 2u);
    // The port named by hand comes first and keeps its name. The listed /dev/zero is then the
    // repeat and drops out, which leaves the link and /dev/full.
    EXPECT_EQ(plan.devices[0].port.path, link);
}

TEST(BenchPlanTest, RerunCommandQuotesWhatTheShellWouldSplit)
{
    EXPECT_EQ(ShellQuote("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(ShellQuote("a b"), "'a b'");
    // A single quote cannot be escaped inside single quotes, so the text closes them, adds \' and
    // opens them again: 'it'\''s' in the shell.
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    // Unquoted, an empty argument would vanish from the command and shift the ones after it.
    EXPECT_EQ(ShellQuote(""), "''");
    EXPECT_EQ(ShellQuote("$(x)"), "'$(x)'");
    // Quotes go around the path with a blank and nothing else, and the log option comes last. The
    // next case shows that an empty log path leaves --log out.
    EXPECT_EQ(RerunCommand("norvane-flash", "ZKS-310", {"/dev/ttyUSB1", "/tmp/my port"}, "runs.jsonl"),
              "norvane-flash --model ZKS-310 --port /dev/ttyUSB1 --port '/tmp/my port' --log runs.jsonl");
    EXPECT_EQ(RerunCommand("norvane-flash", "ZKM-420", {"/dev/ttyACM0"}, ""),
              "norvane-flash --model ZKM-420 --port /dev/ttyACM0");
    // Control characters and bytes that are no UTF-8: $'...' names the same
    // bytes and shows nothing raw on a terminal.
    EXPECT_EQ(ShellQuote("/tmp/a\x1b[2Jb"), "$'/tmp/a\\x1B[2Jb'");
    // 0xE9 opens a three-byte UTF-8 sequence, but a space follows, so it is written as \xE9. In
    // this form the single quote takes a plain backslash.
    EXPECT_EQ(ShellQuote("/tmp/caf\xE9 it's"), "$'/tmp/caf\\xE9 it\\'s'");
    EXPECT_EQ(ShellQuote("/tmp/caf\xC3\xA9"), "'/tmp/caf\xC3\xA9'") << "valid UTF-8 stays as it is";
}

TEST(BenchDisplayTest, SlotLineShowsStatusThenProgressThenResult)
{
    SlotView view;
    view.slot = 2;
    view.port = "/dev/ttyUSB1";
    view.status = "Connecting to device ...";
    // The last argument is the width of the port column. This path has exactly 12 characters, so
    // it is neither padded nor cut.
    EXPECT_EQ(FormatBenchLine(view, 0, 12), " 2  /dev/ttyUSB1  Connecting to device ...");

    view.status = "Programming ...";
    view.progressSeen = true;
    view.bytesSent = 50000;
    view.bytesTotal = 100000;
    view.progressStartMs = 1000;
    // Half of the bytes fill 8 of the 16 cells. Only 100 ms have passed since progressStartMs, too
    // short for a rate, so "--" holds its place.
    EXPECT_EQ(FormatBenchLine(view, 1100, 12), " 2  /dev/ttyUSB1  [########........]  50%  --         Programming ...");
    // 50000 bytes in 5000 ms are 10000 bytes per second; divided by 1024 that is 9.77, shown as
    // 9.8 KiB/s.
    EXPECT_EQ(FormatBenchLine(view, 6000, 12),
              " 2  /dev/ttyUSB1  [########........]  50%  9.8 KiB/s  Programming ...");

    // The progress fields stay set on purpose: done must win over them and put the result in place
    // of bar and status.
    view.done = true;
    view.result = kCompleted;
    EXPECT_EQ(FormatBenchLine(view, 6000, 12), std::string(" 2  /dev/ttyUSB1  ") + kCompleted);

    // A long path keeps its end and the line never passes 79 columns.
    view.port = "/dev/serial/by-id/usb-Norvane_ZKS-310_ZK310A0001-if00";
    const std::string line = FormatBenchLine(view, 6000, kBenchPortColumnMax);
    EXPECT_LE(line.size(), kBenchLineMax);
    // Slot and gap take 4 columns, the shortened path 24 and the next gap 2, which makes 30. The
    // 51 characters of the result would bring the line to 81, so the result has to give way too.
    EXPECT_EQ(line.substr(0, 30), " 2  ...S-310_ZK310A0001-if00  ");
}

// The refused device has no serial number, which the table shows as "-" and the JSON as null. The
// successful one leaves exitCode at its default.
std::vector<DeviceResult> SampleResults()
{
    DeviceResult ok;
    ok.slot = 1;
    ok.port = "/dev/ttyUSB0";
    ok.serialNumber = "A10K3B2Z";
    ok.outcome.kind = UpdateOutcomeKind::Success;
    ok.outcome.resultCode = 1;
    ok.outcome.statusText = kCompleted;
    ok.durationMs = 13712;
    DeviceResult refused;
    refused.slot = 2;
    refused.port = "/dev/ttyUSB1";
    refused.outcome.kind = UpdateOutcomeKind::Refused;
    refused.outcome.resultCode = 7;
    refused.outcome.statusText = "Error: Request refused";
    refused.exitCode = kExitRefused;
    refused.durationMs = 2060;
    return {ok, refused};
}

TEST(BenchDisplayTest, SummaryTableListsEveryDeviceAndCounts)
{
    // Times are rounded to a tenth of a second: 13712 ms gives 13.7 s and 2060 ms gives 2.1 s. The
    // Result column is as wide as its longest text, so a new wording moves the Time column.
    EXPECT_EQ(FormatSummaryTable(SampleResults()),
              "Slot  Port          Serial    Result                                               Time\n"
              "   1  /dev/ttyUSB0  A10K3B2Z  Completed succesfully - Please, Restart the device!  13.7 s\n"
              "   2  /dev/ttyUSB1  -         Error: Request refused                               2.1 s\n"
              "1 of 2 devices programmed; 1 did not succeed.\n");
}

TEST(BenchDisplayTest, JsonSummaryAndResultsCarrySlotAndPort)
{
    const auto summary = JsonReader(SummaryJson(SampleResults(), kExitSomeFailed, "norvane-flash --model ZKS-310 "
                                                                                  "--port /dev/ttyUSB1"))
                             .ParseDocument();
    ASSERT_TRUE(summary);
    EXPECT_EQ(Text(Member(*summary, "event")), "summary");
    EXPECT_EQ(Member(*summary, "exitCode")->Number(), kExitSomeFailed);
    EXPECT_EQ(Member(*summary, "succeeded")->Number(), 1);
    EXPECT_EQ(Member(*summary, "failed")->Number(), 1);
    // The array sits behind a shared pointer in a variant. get_if yields null for a value of
    // another type, so both the variant and the pointer are checked before use.
    const auto* devices = std::get_if<std::shared_ptr<devsim_test::JsonArray>>(&Member(*summary, "devices")->value);
    ASSERT_TRUE(devices && *devices);
    ASSERT_EQ((*devices)->size(), 2u);
    EXPECT_EQ(Text(Member((**devices)[1], "port")), "/dev/ttyUSB1");
    EXPECT_EQ(Text(Member((**devices)[1], "outcome")), "refused");
    EXPECT_EQ(Member((**devices)[1], "exitCode")->Number(), kExitRefused);
    EXPECT_TRUE(IsNull(Member((**devices)[1], "serial")));
    EXPECT_EQ(Text(Member((**devices)[0], "serial")), "A10K3B2Z");

    const auto result = JsonReader(DeviceResultJson(SampleResults()[1])).ParseDocument();
    ASSERT_TRUE(result);
    EXPECT_EQ(Member(*result, "slot")->Number(), 2);
    EXPECT_EQ(Text(Member(*result, "port")), "/dev/ttyUSB1");
    EXPECT_EQ(Text(Member(*result, "event")), "result");
    EXPECT_EQ(Text(Member(*result, "outcome")), "refused");

    // With nothing to run again, the field is still there but null, so a reader need not tell an
    // empty command from a real one.
    EXPECT_TRUE(IsNull(Member(*JsonReader(SummaryJson({}, 0, "")).ParseDocument(), "rerun")));
}

TEST(BenchDisplayTest, LoggedIsNullWithoutALog)
{
    std::vector<DeviceResult> results = SampleResults();
    // The record state has three outcomes in the JSON: Written gives true, Lost gives false, and
    // NotKept, set further down, gives null.
    results[0].record = RecordState::Written;
    results[1].record = RecordState::Lost;
    const auto summary = JsonReader(SummaryJson(results, kExitInternal, "")).ParseDocument();
    ASSERT_TRUE(summary);
    const auto* devices = std::get_if<std::shared_ptr<devsim_test::JsonArray>>(&Member(*summary, "devices")->value);
    ASSERT_TRUE(devices && *devices);
    // std::get throws when the value is no bool, so a null here fails the test and cannot pass for
    // false.
    EXPECT_TRUE(std::get<bool>(Member((**devices)[0], "logged")->value));
    EXPECT_FALSE(std::get<bool>(Member((**devices)[1], "logged")->value));
    results[0].record = RecordState::NotKept;
    const auto unlogged = JsonReader(SummaryJson({results[0]}, 0, "")).ParseDocument();
    ASSERT_TRUE(unlogged);
    const auto* one = std::get_if<std::shared_ptr<devsim_test::JsonArray>>(&Member(*unlogged, "devices")->value);
    ASSERT_TRUE(one && *one);
    EXPECT_TRUE(IsNull(Member((**one)[0], "logged")));
}

TEST(BenchDisplayTest, EventLinesArePrefixedAndThinnedAndLeaveResultsOut)
{
    // The object remembers what it last reported, so the order of these calls is part of the test.
    // The last constructor argument chooses JSON lines.
    DeviceEventLines plain(3, "/dev/pts/4", false);
    EXPECT_EQ(plain.Status("Connecting to device ...", 0, 0, 0, false), "[3 /dev/pts/4] Connecting to device ...");
    EXPECT_EQ(plain.Status("Connecting to device ...", 0, 0, 0, false), "");
    EXPECT_EQ(plain.Status("Programming ...", 0, 0, 0, false), "[3 /dev/pts/4] Programming ... 0%");
    // After 0% was shown, 9% is held back and 10% is let through.
    EXPECT_EQ(plain.Status("Programming ...", 9, 900, 10000, true), "");
    EXPECT_EQ(plain.Status("Programming ...", 10, 1000, 10000, true), "[3 /dev/pts/4] Programming ... 10%");
    // A final text gives an empty line here, because the result is reported separately.
    EXPECT_EQ(plain.Status("Error: Request refused", 0, 1000, 10000, true), "");

    DeviceEventLines json(3, "/dev/pts/4", true);
    EXPECT_EQ(json.Status("Programming ...", 42, 420, 1000, true),
              "{\"slot\":3,\"port\":\"/dev/pts/4\",\"event\":\"status\",\"status\":\"Programming ...\","
              "\"percent\":42,\"bytesSent\":420,\"bytesTotal\":1000,\"schema_version\":\"1.1\"}");
    // The byte count grew from 420 to 425 but the percentage is still 42, so no line is due.
    EXPECT_EQ(json.Status("Programming ...", 42, 425, 1000, true), "");
    EXPECT_EQ(json.Status(kCompleted, 100, 1000, 1000, true), "");
}

}  // namespace
}  // namespace norvane
