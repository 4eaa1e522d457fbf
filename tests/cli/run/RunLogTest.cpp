// The run log's pieces: fingerprints (SHA-256 against published values),
// the record as one JSON line, timestamps, and appending to the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <chrono>
#include <set>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "firmware/FirmwareFacts.h"
#include "cli/run/RecordIds.h"
#include "cli/run/RunLog.h"
#include "firmware/Sha256.h"
#include "tests/cli/CliTestHelpers.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using devsim_test::JsonReader;
using test::IsNull;
using test::Member;
using test::TempDir;
using test::Text;

// Published check values (FIPS 180-4 examples and the NIST long message).
TEST(Sha256Test, MatchesPublishedCheckValues)
{
    // The message is a std::string so that its size travels with it; HexOf takes a pointer and a
    // length and relies on no terminator.
    struct Case {
        std::string message;
        const char* digest;
    };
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
    // The lengths matter as much as the texts. 56 bytes leave no room in the first 64-byte block
    // for the padding byte and the 8-byte length, so a second block follows. A million bytes are
    // exactly 15625 blocks, so the padding gets a block of its own.
    for (const Case& c : cases) {
        EXPECT_EQ(Sha256::HexOf(reinterpret_cast<const uint8_t*>(c.message.data()), c.message.size()), c.digest)
            << c.message.substr(0, 20) << " (" << c.message.size() << " bytes)";
    }
}

// Pieces that straddle block boundaries (55, 56, 64 bytes: the padding edge
// cases) give the digest of the whole.
TEST(Sha256Test, PiecesOfAnySizeGiveTheDigestOfTheWhole)
{
    std::vector<uint8_t> data(300);
    // The values repeat only after 256 bytes, because 7 and 256 share no factor (3, 10, 17, ...).
    // Neighbouring blocks therefore differ, and a piece that is swapped, dropped or hashed twice
    // changes the digest.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    // 55 is the longest message whose padding still fits in one block: 55 + 1 + 8 = 64. 56 spills
    // over, and 119 is the same edge one block later (64 + 55).
    for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 300u}) {
        const std::string whole = Sha256::HexOf(data.data(), length);
        for (size_t piece : {1u, 13u, 64u}) {
            Sha256 hash;
            // The last piece is shortened to what is left: 55 bytes in pieces of 13 go in as 13,
            // 13, 13, 13 and 3. Without the min, Update would hash bytes beyond the length that
            // HexOf was given.
            for (size_t at = 0; at < length; at += piece) hash.Update(data.data() + at, std::min(piece, length - at));
            EXPECT_EQ(hash.FinishHex(), whole) << length << " in pieces of " << piece;
        }
    }
}

TEST(RunLogTest, UtcTimestampsAreIso8601WithMilliseconds)
{
    using namespace std::chrono;
    // Takes milliseconds since the Unix epoch. The cast converts them to the clock's own tick,
    // whose size differs between standard libraries.
    const auto at = [](int64_t ms) { return system_clock::time_point(duration_cast<system_clock::duration>(milliseconds(ms))); };
    EXPECT_EQ(UtcTimestamp(at(0)), "1970-01-01T00:00:00.000Z");
    // The first number is midnight of 29 February 2000, the second is 1 h 2 min 3 s and 4 ms:
    // 3600000 + 120000 + 3000 + 4. The 4 must come out padded as 004.
    EXPECT_EQ(UtcTimestamp(at(951782400000 + 3723004)), "2000-02-29T01:02:03.004Z");  // a leap day
    EXPECT_EQ(UtcTimestamp(at(1797405575123)), "2026-12-16T07:19:35.123Z");
    // Before the epoch the split into seconds and milliseconds has to round down: -1 ms is second
    // -1 plus 999 ms. Plain division rounds toward zero and would give second 0 with -1 ms.
    EXPECT_EQ(UtcTimestamp(at(-1)), "1969-12-31T23:59:59.999Z");
}

// A fresh, identical record on each call, with nothing taken from the clock or the host, so tests
// can compare its JSON text directly. The note and the detail are left at their defaults on
// purpose of the null checks.
RunRecord SampleRecord()
{
    RunRecord record;
    record.slot = 3;
    record.start = std::chrono::system_clock::time_point(std::chrono::seconds(1797405575));
    // 07:19:35.000 plus 13.750 s is the 07:19:48.750 expected as the end. durationMs is a separate
    // field and is not derived from the two times, so keep all three in step.
    record.end = record.start + std::chrono::milliseconds(13750);
    record.durationMs = 13750;
    record.host = "bench-7";
    record.slotLabel = "A3";
    // These values are matched to the port's members by position. A member added in the middle
    // would shift those after it, which the checks on tty, usbId, serial and physical_path would
    // show.
    record.port = {"/dev/serial/by-id/usb-ZK-if00", "/dev/ttyACM0", "char:166:0", "0483:5740", "ZK310A0001",
                   "00", 2, "pci-0000:00:14.0-usb-0:2.1:1.0"};
    record.friendlyName = "ZKS-310 (ttyACM0)";
    // The two digests use different letters, so a mix-up of image and loader in the JSON would
    // fail.
    record.firmware = {"ZKS-310", "6.1.1", true, std::string(64, 'a'), std::string(64, 'b')};
    record.bytesSent = 118826;
    record.resultCode = 7;
    record.outcome = UpdateOutcomeKind::Refused;
    record.status = "Error: Request refused";
    record.exitCode = kExitRefused;
    record.eventId = "0b6a3c52-7f47-4d37-9a51-0c6f6b2a5a10";
    record.runId = "5d1f2b7e-3b7e-4e61-8d5c-2a9f0e4b7c21";
    record.toolVersion = "1.0.0";
    return record;
}

TEST(RunLogTest, RecordIsOneJsonLineWithEveryFieldAndNullForTheUnknown)
{
    RunRecord record = SampleRecord();
    const std::string line = RunRecordJson(record);
    // The text must hold no line break of its own: the log adds one after each record, and a
    // reader takes one line as one record.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto parsed = JsonReader(line).ParseDocument();
    ASSERT_TRUE(parsed) << line;
    // The count catches a key that is added or dropped without a check below. A new key means
    // changing it here and for the bare record further down.
    EXPECT_EQ(parsed->Object()->size(), 28u) << line;
    EXPECT_EQ(Member(*parsed, "slot")->Number(), 3);
    EXPECT_EQ(Text(Member(*parsed, "slot_label")), "A3");
    EXPECT_EQ(Text(Member(*parsed, "physical_path")), "pci-0000:00:14.0-usb-0:2.1:1.0");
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
    EXPECT_EQ(std::get<bool>(Member(*parsed, "standIn")->value), true);
    EXPECT_EQ(Text(Member(*parsed, "imageSha256")), std::string(64, 'a'));
    EXPECT_EQ(Text(Member(*parsed, "loaderSha256")), std::string(64, 'b'));
    EXPECT_EQ(Member(*parsed, "bytesSent")->Number(), 118826);
    EXPECT_EQ(Member(*parsed, "resultCode")->Number(), 7);
    EXPECT_EQ(Text(Member(*parsed, "outcome")), "refused");
    EXPECT_EQ(Text(Member(*parsed, "status")), "Error: Request refused");
    EXPECT_EQ(Member(*parsed, "exitCode")->Number(), kExitRefused);
    // An unset text keeps its key and is written as null, not as an empty string.
    EXPECT_TRUE(IsNull(Member(*parsed, "note")));
    EXPECT_TRUE(IsNull(Member(*parsed, "detail")));
    EXPECT_EQ(Text(Member(*parsed, "event_id")), "0b6a3c52-7f47-4d37-9a51-0c6f6b2a5a10");
    EXPECT_EQ(Text(Member(*parsed, "run_id")), "5d1f2b7e-3b7e-4e61-8d5c-2a9f0e4b7c21");
    EXPECT_EQ(Text(Member(*parsed, "tool_version")), "1.0.0");
    EXPECT_EQ(Text(Member(*parsed, "schema_version")), "1.0");

    // A station's slot, named in its slots file, on a known USB place.
    record.slotLabel = "Fixture A / 3";
    record.port.physicalPath = "pci-0000:00:14.0-usb-0:2.1:1.0";
    const auto station = JsonReader(RunRecordJson(record)).ParseDocument();
    ASSERT_TRUE(station);
    EXPECT_EQ(Text(Member(*station, "slot_label")), "Fixture A / 3");
    EXPECT_EQ(Text(Member(*station, "physical_path")), "pci-0000:00:14.0-usb-0:2.1:1.0");
    record.slotLabel.clear();
    record.port.physicalPath.clear();

    // A port off USB, not in the port list, on a host without a name.
    record.host.clear();
    record.port.usbId.clear();
    record.port.serialNumber.clear();
    record.friendlyName.clear();
    record.slotLabel.clear();
    record.port.physicalPath.clear();
    const auto bare = JsonReader(RunRecordJson(record)).ParseDocument();
    ASSERT_TRUE(bare);
    // Clearing values turns them into null but removes no key, so the count stays at 28.
    EXPECT_EQ(bare->Object()->size(), 28u);
    for (const char* key : {"host", "usbId", "serial", "name", "slot_label", "physical_path"}) {
        EXPECT_TRUE(IsNull(Member(*bare, key))) << key;
    }
}

// Checks the written form: 36 characters, dashes at four fixed places, lower-case hex digits
// elsewhere. The length is tested first because the last line indexes characters 14 and 19
// directly.
bool IsUuidV4(const std::string& text)
{
    if (text.size() != 36) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // Fails in both directions: a dash where a digit belongs, and a digit where a dash
        // belongs.
        if (dash != (text[i] == '-')) return false;
        if (!dash && std::string("0123456789abcdef").find(text[i]) == std::string::npos) return false;
    }
    // Character 14 is the version digit. Character 19 holds the variant, whose top two bits are
    // 10, which leaves 8, 9, a or b.
    return text[14] == '4' && std::string("89ab").find(text[19]) != std::string::npos;
}

// The version and variant bits are set whatever the random bytes were.
TEST(RecordIdsTest, UuidCarriesVersionFourAndTheVariantBits)
{
    std::array<uint8_t, 16> zeros{};
    std::array<uint8_t, 16> ones{};
    ones.fill(0xFF);
    // All zeros show that the needed bits get set, all ones that the others get cleared: byte 6
    // turns from ff into 4f and byte 8 from ff into bf.
    EXPECT_EQ(UuidV4FromBytes(zeros), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(UuidV4FromBytes(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    std::array<uint8_t, 16> counting{};
    // Gives 00, 11, 22 up to ff, so each byte's place can be read in the result. Byte 6 changes
    // from 66 to 46; byte 8 is 88, which already carries the variant bits and stays.
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<uint8_t>(i * 17);
    EXPECT_EQ(UuidV4FromBytes(counting), "00112233-4455-4677-8899-aabbccddeeff");
}

// Ids from the system's random source: well formed and never the same twice
// (122 random bits; a repeat in 2000 would mean a broken source). The run id
// stays the same for the whole start.
TEST(RecordIdsTest, NewIdsAreDistinctAndTheRunIdIsOnePerStart)
{
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = NewUuidV4();
        ASSERT_TRUE(IsUuidV4(id)) << id;
        // insert reports false in second when the id was already in the set.
        EXPECT_TRUE(seen.insert(id).second) << "repeated id " << id;
    }
    EXPECT_TRUE(IsUuidV4(StartRunId()));
    EXPECT_EQ(StartRunId(), StartRunId());
    EXPECT_EQ(seen.count(StartRunId()), 0u);
}

// The fingerprint of the flash image is the one of the exported image, and
// the loader's is a real digest.
TEST(RunLogTest, FirmwareFactsFingerprintTheBuiltInImages)
{
    const FirmwareFacts facts = DescribeFirmware(kDeviceIndexZKS310);
    EXPECT_EQ(facts.model, "ZKS-310");
    EXPECT_EQ(facts.version, "6.1.1");
    // Compared with what the build itself reports, not with a fixed value, so the test holds
    // whichever way the flag is set.
    EXPECT_EQ(facts.standIn, BuiltInFirmwareIsStandIn());
    // The digests are checked by length and against each other, not by value. Another image needs
    // no new digest here, but another version number does need the line above changed.
    EXPECT_EQ(facts.imageSha256.size(), 64u);
    EXPECT_EQ(facts.loaderSha256.size(), 64u);
    EXPECT_NE(facts.imageSha256, facts.loaderSha256);
    EXPECT_NE(DescribeFirmware(kDeviceIndexZKM420).imageSha256, facts.imageSha256);
    // The two models have different flash images but share one loader.
    EXPECT_EQ(DescribeFirmware(kDeviceIndexZKM420).loaderSha256, facts.loaderSha256);
}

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
    // Root passes permission checks, so these cases fail by the shape of the path instead. The
    // reasons of the first two are the system's own error texts; the empty path has a wording of
    // its own.
    const Case cases[] = {{(dir.Path() / "plain" / "log.jsonl").string(), "Not a directory"},
                          {dir.Path().string(), "Is a directory"},
                          {"", "no file name"}};
    for (const Case& c : cases) {
        // A new log for each case, so that IsOpen speaks of this attempt alone.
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
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the log opens it.
    std::ofstream(file) << "{\"earlier\":true}\n";
    RunLog log;
    std::string error;
    ASSERT_TRUE(log.Open(file.string(), error)) << error;
    RunRecord record = SampleRecord();
    ASSERT_TRUE(log.Write(record, error)) << error;
    record.slot = 4;
    ASSERT_TRUE(log.Write(record, error)) << error;

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three lines mean that opening kept the earlier content and that each Write added one line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "{\"earlier\":true}");
    // Compared with a new sample, because the record itself has had slot 4 since the second write.
    EXPECT_EQ(lines[1], RunRecordJson(SampleRecord()));
    EXPECT_EQ(lines[2], RunRecordJson(record));
}

}  // namespace
}  // namespace norvane
