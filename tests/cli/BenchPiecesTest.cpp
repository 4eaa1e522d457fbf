// The pieces of a bench run that need no device: fingerprints, the run log's
// record, the plan (ports, same device twice), the display texts and the
// result-after-record ordering of a single run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/BenchDisplay.h"
#include "cli/BenchPlan.h"
#include "cli/CliOptions.h"
#include "cli/ExitCodes.h"
#include "cli/PortChoice.h"
#include "cli/RunLog.h"
#include "cli/Sha256.h"
#include "cli/SingleRunLog.h"
#include "tests/devsim/MiniJson.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using devsim_test::JsonValue;

// The spelling is part of the tested text. The summary table test repeats it letter by letter, and
// the event line test expects exactly this text to be held back as a result.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";

// Published check values (FIPS 180-4 examples and the NIST long message).
TEST(Sha256Test, MatchesPublishedCheckValues)
{
    struct Case {
        std::string message;
        const char* digest;
    };
    // The lengths exercise the padding: 56 bytes leave no room in the first block for the marker
    // byte and the 8-byte length, so a second block is needed. A million bytes are exactly 15625
    // blocks, so the padding fills a block of its own.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // The failure message shows at most 20 characters, which keeps the million-byte case from
        // flooding the output.
        EXPECT_EQ(Sha256::HexOf(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()), c.digest)
            << c.message.substr(0, 20) << " (" << c.message.size() << " bytes)";
    }
}

// Pieces that straddle block boundaries (55, 56, 64 bytes: the padding edge
// cases) give the digest of the whole.
TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    std::vector<uint8_t> data(300);
    // Since 7 is odd, the values repeat only after 256 bytes. Pieces taken from the wrong offset
    // therefore change the digest, which they would not do with constant data.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // With 55 bytes the marker and the 8-byte length just fill the block (55 + 1 + 8 = 64), while
    // 56 bytes spill into another. 119 is 64 + 55, the same edge one block later.
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 300u}) {
        const std::string whole = Sha256::HexOf(data.data(), length);
        // Pieces of 1 fill a block byte by byte, and pieces of 64 match it. With 13, the fifth
        // piece covers bytes 52 to 64 and so crosses the first block boundary.
        for (size_t piece : {1u, 13u, 64u}) {
            Sha256 hash;
            // The last piece may be shorter: 300 bytes in pieces of 64 end with one of 44.
            for (size_t at = 0; at < length; at += piece) hash.Update(data.data() + at, std::min(piece, length - at));
            EXPECT_EQ(hash.FinishHex(), whole) << length << " in pieces of " << piece;
        }
    }
}

TEST(RunLogTest, UtcTimestampsAreIso8601WithMilliseconds)
{
    using namespace std::chrono;
    // The tick length of system_clock differs between libraries, so milliseconds are converted
    // explicitly to its own duration.
    const auto at = [](int64_t ms) { return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(ms))); };
    EXPECT_EQ(UtcTimestamp(at(0)), "1970-01-01T00:00:00.000Z");
    // The first number is midnight of that day. The second is 1 h 2 min 3.004 s: 3600000 + 120000
    // + 3000 + 4 milliseconds.
    EXPECT_EQ(UtcTimestamp(at(951782400000 + 3723004)), "2000-02-29T01:02:03.004Z");  // a leap day
    EXPECT_EQ(UtcTimestamp(at(1797405575123)), "2026-12-16T07:19:35.123Z");
    // Times before the epoch have to round down to the whole second. Rounding toward zero would
    // land in second 0 with a remainder of -1 millisecond.
    EXPECT_EQ(UtcTimestamp(at(-1)), "1969-12-31T23:59:59.999Z");
}

// A refused run with distinct values in neighbouring fields, so that two swapped fields show up in
// the JSON. The note is not set here, and the record test expects it as null.
RunRecord SampleRecord()
{
    RunRecord record;
    record.slot = 3;
    record.start = std::chrono::system_clock::time_point(std::chrono::seconds(1797405575));
    // 13.75 seconds after 07:19:35 is 07:19:48.750, the end time that the record test expects. The
    // duration is stored separately and has to be changed together with it.
    record.end = record.start + std::chrono::milliseconds(13750);
    record.durationMs = 13750;
    record.host = "bench-7";
    // The third value, char:166:0, does not appear in the JSON record; the other four are read
    // back as port, tty, usbId and serial.
    record.port = {"/dev/serial/by-id/usb-ZK-if00", "/dev/ttyACM0", "char:166:0", "0483:5740", "ZK310A0001"};
    record.friendlyName = "ZKS-310 (ttyACM0)";
    record.firmware = {"ZKS-310", "6.1.1", true, std::string(64, 'a'), std::string(64, 'b')};
    record.bytesSent = 118826;
    record.resultCode = 7;
    record.outcome = UpdateOutcomeKind::Refused;
    record.status = "Error: Request refused";
    record.exitCode = kExitRefused;
    return record;
}

// Gives null both for a value that is not an object and for a missing key. The result points into
// the parsed tree, so the document must outlive it.
const JsonValue* Member(const JsonValue& object, const std::string& key)
{
    const auto* members = object.Object();
    if (members == nullptr) return nullptr;
    auto it = members->find(key);
    return it == members->end() ? nullptr : &it->second;
}

// A missing member, a null and a number all give the same marker text, so a comparison fails with
// a readable message instead of following a null pointer.
std::string Text(const JsonValue* value)
{
    const auto* text = value ? std::get_if<std::string>(&value->value) : nullptr;
    return text ? *text : "<not a string>";
}

// A missing key does not count as null: the record has to name the field even when its value is
// unknown.
bool IsNull(const JsonValue* value)
{
    return value != nullptr && std::holds_alternative<std::nullptr_t>(value->value);
}

TEST(RunLogTest, RecordIsOneJsonLineWithEveryFieldAndNullForTheUnknown)
{
    RunRecord record = SampleRecord();
    const std::string line = RunRecordJson(record);
    // One record is one line of the log, so a line break inside it would split it in two for a
    // reader that goes line by line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto parsed = JsonReader(line).ParseDocument();
    ASSERT_TRUE(parsed) << line;
    // The 21 members are exactly the ones checked below. A new field in the record fails here
    // until this number is raised and a check for it is added.
    EXPECT_EQ(parsed->Object()->size(), 21u) << line;
    EXPECT_EQ(Member(*parsed, "slot")->Number(), 3);
    EXPECT_EQ(Text(Member(*parsed, "start")), "2026-12-16T07:19:35.000Z");
    EXPECT_EQ(Text(Member(*parsed, "end")), "2026-12-16T07:19:48.750Z");
    EXPECT_EQ(Member(*parsed, "durationMs")->Number(), 13750);
    EXPECT_EQ(Text(Member(*parsed, "host")), "bench-7");
    EXPECT_EQ(Text(Member(*parsed, "port")), "/dev/serial/by-id/usb-ZK-if00");
    EXPECT_EQ(Text(Member(*parsed, "tty")), "/dev/ttyACM0");
    EXPECT_EQ(Text(Member(*parsed, "name")), "ZKS-310 (ttyACM0)");
    EXPECT_EQ(Text(Member(*parsed, "usbId")), "0483:5740");
    EXPECT_EQ(Text(Member(*parsed, "serial")), "ZK310A0001");
    EXPECT_EQ(Text(Member(*parsed, "model")), "ZKS-310");
    EXPECT_EQ(Text(Member(*parsed, "firmware")), "6.1.1");
    // std::get throws when the member holds another type, so a string "true" in place of the
    // boolean would fail the test as well.
    EXPECT_EQ(std::get<bool>(Member(*parsed, "standIn")->value), true);
    EXPECT_EQ(Text(Member(*parsed, "imageSha256")), std::string(64, 'a'));
    EXPECT_EQ(Text(Member(*parsed, "loaderSha256")), std::string(64, 'b'));
    EXPECT_EQ(Member(*parsed, "bytesSent")->Number(), 118826);
    EXPECT_EQ(Member(*parsed, "resultCode")->Number(), 7);
    EXPECT_EQ(Text(Member(*parsed, "outcome")), "refused");
    EXPECT_EQ(Text(Member(*parsed, "status")), "Error: Request refused");
    EXPECT_EQ(Member(*parsed, "exitCode")->Number(), kExitRefused);
    EXPECT_TRUE(IsNull(Member(*parsed, "note")));

    // A port off USB, not in the port list, on a host without a name.
    record.host.clear();
    // Empty strings have to come out as null, not as "". The keys stay in the record, so the count
    // below is still 21.
    record.port.usbId.clear();
    record.port.serialNumber.clear();
    record.friendlyName.clear();
    const auto bare = JsonReader(RunRecordJson(record)).ParseDocument();
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->Object()->size(), 21u);
    for (const char* key : {"host", "usbId", "serial", "name"}) EXPECT_TRUE(IsNull(Member(*bare, key))) << key;
}

// The fingerprint of the flash image is the one of the exported image, and
// the loader's is a real digest.
TEST(RunLogTest, FirmwareFactsFingerprintTheBuiltInImages)
{
    const FirmwareFacts facts = DescribeFirmware(kDeviceIndexZKS310);
    EXPECT_EQ(facts.model, "ZKS-310");
    EXPECT_EQ(facts.version, "6.1.1");
    EXPECT_EQ(facts.standIn, BuiltInFirmwareIsStandIn());
    // A SHA-256 digest is 32 bytes, written as 64 hex digits.
    EXPECT_EQ(facts.imageSha256.size(), 64u);
    EXPECT_EQ(facts.loaderSha256.size(), 64u);
    EXPECT_NE(facts.imageSha256, facts.loaderSha256);
    // The two models have different flash images but share one loader, so only the image
    // fingerprint tells them apart.
    EXPECT_NE(DescribeFirmware(kDeviceIndexZKM420).imageSha256, facts.imageSha256);
    EXPECT_EQ(DescribeFirmware(kDeviceIndexZKM420).loaderSha256, facts.loaderSha256);
}

// Owns a new directory for the life of the object. Each test creates its own, so files from one
// test cannot be seen by another.
class TempDir {
public:
    TempDir()
    {
        // mkdtemp writes the generated name over the six X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/norvane-bench-unit-XXXXXX";
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        // Symbolic links are removed without being followed, so links to /dev/null in the
        // directory leave the device alone.
        fs::remove_all(path_, ignored);
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
};

// A log that cannot be opened says so with the reason, also for root: a path
// below a regular file, and a directory.
TEST(RunLogTest, UnopenableLogIsAnErrorWithTheReason)
{
    TempDir dir;
    std::ofstream(dir.Path() / "plain") << "x";
    struct Case {
        std::string path;
        const char* reason;
    };
    // The first two reasons are the system's own error texts. An empty path has a reason of its
    // own, and its message still begins with the common text, followed by an empty name.
    const Case cases[] = {{(dir.Path() / "plain" / "log.jsonl").string(), "Not a directory"},
                          {dir.Path().string(), "Is a directory"},
                          {"", "no file name"}};
    for (const Case& c : cases) {
        RunLog log;
        std::string error;
        EXPECT_FALSE(log.Open(c.path, error)) << c.path;
        EXPECT_NE(error.find("cannot open the run log " + c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_FALSE(log.IsOpen());
    }
}

TEST(RunLogTest, RecordsAreAppendedAsLines)
{
    TempDir dir;
    const fs::path file = dir.Path() / "run.jsonl";
    // The file already holds a line before the log is opened, so opening it in a mode that
    // truncates would lose that line and fail the count below.
    std::ofstream(file) << "{\"earlier\":true}\n";
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(file.string(), error)) << error;
    RunRecord record = SampleRecord();
    ASSERT_TRUE(log.Write(record, error)) << error;
    // Another slot number makes the two records differ, so the comparison below also proves their
    // order.
    record.slot = 4;
    ASSERT_TRUE(log.Write(record, error)) << error;

    // The log is still open while the file is read back, so Write has to hand each line to the
    // system before it returns. A record left in a buffer would be missing here.
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    EXPECT_EQ(lines[1], RunRecordJson(SampleRecord()));
    EXPECT_EQ(lines[2], RunRecordJson(record));
}

TEST(BenchPlanTest, SameDeviceUnderTwoNamesIsAUsageError)
{
    TempDir dir;
    fs::create_symlink("/dev/null", dir.Path() / "by-id-link");
    // This link points to the first link and not to the device, so the comparison has to follow a
    // chain: second-link, by-id-link, /dev/null.
    fs::create_symlink(dir.Path() / "by-id-link", dir.Path() / "second-link");
    const std::string link = (dir.Path() / "by-id-link").string();
    const std::string second = (dir.Path() / "second-link").string();

    // Three different devices, one of them reached through a link, must be accepted. This shows
    // that the failures below come from the duplicates and not from links as such.
    BenchPlan plan = PlanBench({"/dev/zero", link, "/dev/full"}, false, "ZKS-310", {}, dir.Path().string());
    EXPECT_TRUE(plan.ok);

    // The duplicates are a link beside its target, two links with another port between them, and
    // the same path given twice. Comparing only neighbours or only path texts would miss some of
    // them.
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
    // Neither path exists, so there is no device to compare. The "." drops out when the path is
    // normalized, which leaves the same location twice.
    EXPECT_FALSE(plan.ok);
}

TEST(BenchPlanTest, AllTakesEveryPortNamedAfterTheModelInListOrder)
{
    // The last name differs from the model only in case and must not be taken, so the match is
    // case-sensitive.
    const std::vector<PortEntry> listed = {{"/dev/zero", "ZKS-310 (a)"},
                                           {"/dev/null", "ZKM-420 (b)"},
                                           {"/dev/full", "ZKS-310 (c)"},
                                           {"/dev/random", "zks-310 (d)"}};
    BenchPlan plan = PlanBench({}, true, "ZKS-310", listed, "/nonexistent");
    ASSERT_TRUE(plan.ok);
    ASSERT_EQ(plan.devices.size(), 2u);
    EXPECT_EQ(plan.devices[0].slot, 1);
    EXPECT_EQ(plan.devices[0].port.path, "/dev/zero");
    EXPECT_EQ(plan.devices[0].friendlyName, "ZKS-310 (a)");
    // Slots count the chosen devices and not the places in the list: /dev/full is third in the
    // list but gets slot 2.
    EXPECT_EQ(plan.devices[1].slot, 2);
    EXPECT_EQ(plan.devices[1].port.path, "/dev/full");

    plan = PlanBench({}, true, "ZKS-310", {{"/dev/null", "ZKM-420 (b)"}}, "/nonexistent");
    EXPECT_FALSE(plan.ok);
    // Finding no matching device is a port error, unlike naming one device twice, which is a usage
    // error.
    EXPECT_EQ(plan.exitCode, kExitPort);
}

TEST(BenchPlanTest, RerunCommandQuotesWhatTheShellWouldSplit)
{
    EXPECT_EQ(ShellQuote("/dev/ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(ShellQuote("a b"), "'a b'");
    // A single quote cannot be escaped inside single quotes. The text closes the quotes, adds \'
    // and opens them again.
    EXPECT_EQ(ShellQuote("it's"), "'it'\\''s'");
    // Without quotes an empty argument would vanish from the command, and the next word would take
    // its place.
    EXPECT_EQ(ShellQuote(""), "''");
    EXPECT_EQ(ShellQuote("$(x)"), "'$(x)'");
    // Only the path with a space is quoted. The --log option is repeated when a log was given and
    // left out in the next case, where the name is empty.
    EXPECT_EQ(RerunCommand("norvane-flash", "ZKS-310", {"/dev/ttyUSB1", "/tmp/my port"}, "runs.jsonl"),
              "norvane-flash --model ZKS-310 --port /dev/ttyUSB1 --port '/tmp/my port' --log runs.jsonl");
    EXPECT_EQ(RerunCommand("norvane-flash", "ZKM-420", {"/dev/ttyACM0"}, ""),
              "norvane-flash --model ZKM-420 --port /dev/ttyACM0");
}

TEST(BenchDisplayTest, SlotLineShowsStatusThenProgressThenResult)
{
    SlotView view;
    view.slot = 2;
    view.port = "/dev/ttyUSB1";
    view.status = "Connecting to device ...";
    // Until progress has been seen there is no bar and no percentage. The last argument is the
    // width of the port column, and /dev/ttyUSB1 fills its 12 characters exactly.
    EXPECT_EQ(FormatBenchLine(view, 0, 12), " 2  /dev/ttyUSB1  Connecting to device ...");

    view.status = "Programming ...";
    view.progressSeen = true;
    view.bytesSent = 50000;
    view.bytesTotal = 100000;
    view.progressStartMs = 1000;
    // Half of the bytes fill 8 of the 16 bar cells. Only 100 ms have passed since progress
    // started, so dashes stand in the rate column, padded to keep the status text in place.
    EXPECT_EQ(FormatBenchLine(view, 1100, 12), " 2  /dev/ttyUSB1  [########........]  50%  --         Programming ...");
    // 50000 bytes in the 5 seconds from 1000 to 6000 ms are 10000 bytes per second; divided by
    // 1024 this is 9.8 KiB/s.
    EXPECT_EQ(FormatBenchLine(view, 6000, 12),
              " 2  /dev/ttyUSB1  [########........]  50%  9.8 KiB/s  Programming ...");

    // Once the slot is done, the result replaces the bar, rate and status, although the progress
    // values are still set.
    view.done = true;
    view.result = kCompleted;
    EXPECT_EQ(FormatBenchLine(view, 6000, 12), std::string(" 2  /dev/ttyUSB1  ") + kCompleted);

    // A long path keeps its end and the line never passes 79 columns.
    view.port = "/dev/serial/by-id/usb-Norvane_ZKS-310_ZK310A0001-if00";
    const std::string line = FormatBenchLine(view, 6000, kBenchPortColumnMax);
    EXPECT_LE(line.size(), kBenchLineMax);
    // The 30 characters are 4 for the slot, 24 for the port and 2 spaces. The port is cut to three
    // dots and its last 21 characters, which keeps the serial number visible.
    EXPECT_EQ(line.substr(0, 30), " 2  ...S-310_ZK310A0001-if00  ");
}

// One success and one refusal. The refused device has no serial number, which the table shows as a
// dash and the JSON as null.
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
    // 2060 ms is shown as 2.1 s, so the table rounds to the nearest tenth and does not cut off the
    // digits.
    refused.durationMs = 2060;
    return {ok, refused};
}

TEST(BenchDisplayTest, SummaryTableListsEveryDeviceAndCounts)
{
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
    // The parsed array is held through a shared pointer, so both the variant's pointer and the
    // shared pointer are checked before it is used.
    const auto* devices = std::get_if<std::shared_ptr<devsim_test::JsonArray>>(&Member(*summary, "devices")->value);
    ASSERT_TRUE(devices && *devices);
    ASSERT_EQ((*devices)->size(), 2u);
    EXPECT_EQ(Text(Member((**devices)[1], "port")), "/dev/ttyUSB1");
    EXPECT_EQ(Text(Member((**devices)[1], "outcome")), "refused");
    // Each device carries its own exit code next to the one for the whole run, so a script can
    // tell why a single device failed.
    EXPECT_EQ(Member((**devices)[1], "exitCode")->Number(), kExitRefused);
    EXPECT_TRUE(IsNull(Member((**devices)[1], "serial")));
    EXPECT_EQ(Text(Member((**devices)[0], "serial")), "A10K3B2Z");

    const auto result = JsonReader(DeviceResultJson(SampleResults()[1])).ParseDocument();
    ASSERT_TRUE(result);
    EXPECT_EQ(Member(*result, "slot")->Number(), 2);
    EXPECT_EQ(Text(Member(*result, "port")), "/dev/ttyUSB1");
    EXPECT_EQ(Text(Member(*result, "event")), "result");
    EXPECT_EQ(Text(Member(*result, "outcome")), "refused");

    // With no command to run again, the member is null and not an empty string. The parsed
    // document is a temporary, but it lives until the end of this statement, so the pointer from
    // Member stays valid.
    EXPECT_TRUE(IsNull(Member(*JsonReader(SummaryJson({}, 0, "")).ParseDocument(), "rerun")));
}

TEST(BenchDisplayTest, EventLinesArePrefixedAndThinnedAndLeaveResultsOut)
{
    // The object remembers what it printed last, so the order of these calls matters: an empty
    // string means that nothing is to be printed.
    DeviceEventLines plain(3, "/dev/pts/4", false);
    EXPECT_EQ(plain.Status("Connecting to device ...", 0, 0, 0, false), "[3 /dev/pts/4] Connecting to device ...");
    EXPECT_EQ(plain.Status("Connecting to device ...", 0, 0, 0, false), "");
    EXPECT_EQ(plain.Status("Programming ...", 0, 0, 0, false), "[3 /dev/pts/4] Programming ... 0%");
    // 9% is still in the same step of ten as the 0% already printed, so it gives no line; 10%
    // starts the next one.
    EXPECT_EQ(plain.Status("Programming ...", 9, 900, 10000, true), "");
    EXPECT_EQ(plain.Status("Programming ...", 10, 1000, 10000, true), "[3 /dev/pts/4] Programming ... 10%");
    // An error text is a result and gives no line here, just like the completion text in the JSON
    // case below.
    EXPECT_EQ(plain.Status("Error: Request refused", 0, 1000, 10000, true), "");

    DeviceEventLines json(3, "/dev/pts/4", true);
    EXPECT_EQ(json.Status("Programming ...", 42, 420, 1000, true),
              "{\"slot\":3,\"port\":\"/dev/pts/4\",\"event\":\"status\",\"status\":\"Programming ...\","
              "\"percent\":42,\"bytesSent\":420,\"bytesTotal\":1000}");
    // Five more bytes leave the percentage at 42, so the line is not repeated even though the byte
    // count has changed.
    EXPECT_EQ(json.Status("Programming ...", 42, 425, 1000, true), "");
    EXPECT_EQ(json.Status(kCompleted, 100, 1000, 1000, true), "");
}

// Records what reaches the terminal, and when the log was written.
class OrderSink : public UpdateStatusSink {
public:
    // Keeps a reference to the caller's list. The log callback in the test writes to the same
    // list, so it shows the order of terminal output and log writing together.
    explicit OrderSink(std::vector<std::string>& order) : order_(order) {}
    void PostStatus(const std::string& text, int32_t percent) override
    {
        order_.push_back("status " + text + " " + std::to_string(percent));
    }
    void Progress(uint32_t bytesSoFar, uint32_t) override { order_.push_back("progress " + std::to_string(bytesSoFar)); }
    void Outcome(const UpdateOutcome& outcome) override { order_.push_back("outcome " + outcome.statusText); }
    void Finished() override { order_.push_back("finished"); }

private:
    std::vector<std::string>& order_;
};

TEST(SingleRunLogTest, ResultReachesTheTerminalOnlyAfterTheRecord)
{
    std::vector<std::string> order;
    OrderSink terminal(order);
    ResultAfterLogSink sink(terminal, [&order](const UpdateOutcome& outcome) {
        order.push_back("logged " + outcome.statusText);
    });
    sink.PostStatus("Connecting to device ...", 0);
    sink.PostStatus("Programming ...", 0);
    sink.Progress(500, 1000);
    sink.PostStatus("Programming ...", 50);
    // The result arrives first as a status text, before Outcome is called. The sink has to hold it
    // back, or the terminal would show a result that is not yet in the log.
    sink.PostStatus("Error: Timeout", 0);
    UpdateOutcome outcome;
    outcome.kind = UpdateOutcomeKind::Timeout;
    outcome.statusText = "Error: Timeout";
    sink.Outcome(outcome);
    sink.Finished();
    // The ordinary statuses and the progress pass straight through. The error status was posted
    // before Outcome, yet it comes after "logged" and just before the outcome itself.
    const std::vector<std::string> expected = {
        "status Connecting to device ... 0", "status Programming ... 0", "progress 500",
        "status Programming ... 50",         "logged Error: Timeout",    "status Error: Timeout 0",
        "outcome Error: Timeout",            "finished"};
    EXPECT_EQ(order, expected);
}

// Two adapters of one model differ only in their USB serial numbers.
TEST(PortIdentityListTest, PortListShowsUsbIdentityWhereKnown)
{
    const std::vector<PortEntry> ports = {{"/dev/ttyUSB0", "ZKS-310 (ttyUSB0)"},
                                          {"/dev/ttyUSB1", "ZKS-310 (ttyUSB1)"},
                                          {"/dev/ttyS0", "Serial Port (ttyS0)"}};
    // The entries belong to the ports by index. The third stays empty, like a port that is not on
    // USB.
    std::vector<PortIdentity> identities(3);
    identities[0].usbId = "0403:6001";
    identities[0].serialNumber = "A10K3B2Z";
    identities[1].usbId = "0403:6001";
    identities[1].serialNumber = "A10K3B30";
    // Names are padded to the longest one so that the paths line up. The star and the model in
    // brackets appear only where the name carries a model, and the USB part only where it is
    // known.
    EXPECT_EQ(FormatPortList(ports, identities),
              "* ZKS-310 (ttyUSB0)    /dev/ttyUSB0  [ZKS-310]  USB 0403:6001  serial A10K3B2Z\n"
              "* ZKS-310 (ttyUSB1)    /dev/ttyUSB1  [ZKS-310]  USB 0403:6001  serial A10K3B30\n"
              "  Serial Port (ttyS0)  /dev/ttyS0\n");
    EXPECT_EQ(PortJson(ports[0], identities[0]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyUSB0\",\"name\":\"ZKS-310 (ttyUSB0)\",\"model\":\"ZKS-310\","
              "\"usbId\":\"0403:6001\",\"serial\":\"A10K3B2Z\"}");
    // An unrecognized model is an empty string, while an unknown USB id or serial number is null.
    // A reader of the JSON has to handle both forms.
    EXPECT_EQ(PortJson(ports[2], identities[2]),
              "{\"event\":\"port\",\"path\":\"/dev/ttyS0\",\"name\":\"Serial Port (ttyS0)\",\"model\":\"\","
              "\"usbId\":null,\"serial\":null}");
}

// A port path reaches its USB attributes through the tty it resolves to.
TEST(PortIdentityListTest, IdentifyPortReadsSysfsOfTheResolvedTty)
{
    TempDir sysfs;
    // ttyUSB-like node names only exist in /dev on a real machine; /dev/null
    // stands in: its sysfs entry is made up here.
    const fs::path device = sysfs.Path() / "devices" / "usb1" / "1-1";
    // The USB attributes lie two levels above the directory that the tty's device link points to,
    // so the lookup has to climb from there until it finds them.
    fs::create_directories(device / "1-1:1.0" / "null");
    // The files end with a line break, as in sysfs, and the expected values below have none, so
    // the reader has to strip it.
    std::ofstream(device / "idVendor") << "0403\n";
    std::ofstream(device / "idProduct") << "6001\n";
    std::ofstream(device / "serial") << "A10K3B2Z\n";
    fs::create_directories(sysfs.Path() / "class" / "tty" / "null");
    fs::create_directory_symlink(device / "1-1:1.0" / "null", sysfs.Path() / "class" / "tty" / "null" / "device");
    fs::create_symlink("/dev/null", sysfs.Path() / "by-id-link");

    // The path resolves to /dev/null, and the last part of that name, null, selects the entry
    // under class/tty. The link's own name has no entry there.
    const PortIdentity identity = IdentifyPort((sysfs.Path() / "by-id-link").string(), sysfs.Path().string());
    EXPECT_EQ(identity.tty, "/dev/null");
    EXPECT_EQ(identity.usbId, "0403:6001");
    EXPECT_EQ(identity.serialNumber, "A10K3B2Z");
    // The same key is found through the link and without any sysfs tree, so it depends on the
    // device itself and not on the path or the USB data.
    EXPECT_EQ(identity.deviceKey, IdentifyPort("/dev/null", "/nonexistent").deviceKey);
    EXPECT_NE(identity.deviceKey, IdentifyPort("/dev/zero", "/nonexistent").deviceKey);
}

TEST(BenchOptionsTest, SeveralPortsAllAndLog)
{
    // Both spellings of an option, with a space and with an equals sign, are accepted and add to
    // one list in the order given.
    CliParseResult parsed = ParseCommandLine({"--model", "ZKS-310", "--port", "/dev/a", "--port=/dev/b", "--log",
                                              "runs.jsonl"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.portPaths, (std::vector<std::string>{"/dev/a", "/dev/b"}));
    // The single-port field holds the first path of the list, so code that reads only that field
    // still gets a port.
    EXPECT_EQ(parsed.options.portPath, "/dev/a");
    EXPECT_EQ(parsed.options.logPath, "runs.jsonl");
    EXPECT_FALSE(parsed.options.allPorts);

    parsed = ParseCommandLine({"--model", "ZKM-420", "--all"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_TRUE(parsed.options.allPorts);
    // With --all the list stays empty; the plan later picks the ports from the port list by model
    // name.
    EXPECT_TRUE(parsed.options.portPaths.empty());

    struct Bad {
        std::vector<std::string> args;
        const char* error;
    };
    // A missing value and an empty one are told apart: --log as the last word needs a value, while
    // --log= needs a file name. Unlike --port, --log may be given only once.
    const Bad bad[] = {{{"--model", "ZKS-310", "--all", "--port", "/dev/a"}, "exclude each other"},
                       {{"--model", "ZKS-310", "--log"}, "needs a value"},
                       {{"--model", "ZKS-310", "--log="}, "needs a file name"},
                       {{"--model", "ZKS-310", "--log", "a", "--log", "b"}, "--log given twice"},
                       {{"--list-ports", "--all"}, "only used when programming"},
                       {{"--list-ports", "--log", "x"}, "only used when programming"}};
    for (const Bad& b : bad) {
        parsed = ParseCommandLine(b.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_NE(parsed.error.find(b.error), std::string::npos) << parsed.error;
    }
}

}  // namespace
}  // namespace norvane
