// norvane-flash run as a process against norvane-devsim on a pseudo-terminal:
// what a script on a production line sees (exit codes, texts, JSON, flash).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DevsimProcess.h"
#include "tests/cli/CliTestHelpers.h"
#include "cli/run/ExitCodes.h"
#include "serial/PortBackend.h"
#include "tests/support/PtyPair.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::DevsimProcess;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;
using test::SplitLines;

// Runs the flashing program as a child process and judges it by what a caller can observe: exit
// code, standard output, standard error, the log file and the simulator's flash. Most tests start
// a simulated device in the fixture's temporary directory, pass its path to the program and
// compare the captured output with fixed texts. A small parser turns JSON output lines into maps,
// so tests can look members up by name. Simulators write into the fixture's directory, so their
// flash must be read before teardown removes it.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";
// Upper limit in milliseconds for one run, also used when waiting for output or for a simulator to
// end, so a hang becomes a failed test.
constexpr uint32_t kRunMs = 60000;

// A simulated device for one run (or, with `once` false, until told to stop).
class SimulatedDevice : public DevsimProcess {
public:
    SimulatedDevice(const fs::path& dir, const std::vector<std::string>& extraArgs, bool once = true)
        : DevsimProcess(dir, extraArgs, {.name = "sim", .once = once})
    {
    }
    // Hides the base class's End, so tests in this file pass only the stop flag and the time limit
    // is filled in. False waits for the simulator to finish by itself after its one run; true
    // tells it to stop.
    bool End(bool tellToStop) { return DevsimProcess::End(tellToStop, kRunMs); }
};

// Gives each test a new directory of its own, so images, logs and simulator files from one test
// cannot be mistaken for those of another.
class FlashProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This must be a writable array, because mkdtemp replaces the X characters in place with
        // the name it created.
        char pattern[] = "/tmp/norvane-cli-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The default environment lists no extra ports. Tests about picking or listing ports by name
    // pass their own list instead.
    static RunResult Flash(std::vector<std::string> args, std::vector<std::string> env = {"NORVANE_EXTRA_PORTS="})
    {
        // The arguments are taken by value, so putting the program's path in front does not change
        // the caller's vector.
        args.insert(args.begin(), NORVANE_FLASH_BIN);
        return RunProgram(args, env, kRunMs);
    }

    fs::path dir_;
};

// Minimal JSON check for the flat objects norvane-flash writes: string,
// number and boolean members. Returns the members' raw texts (strings unescaped
// only for \" and \\), or nothing when the line is not such an object.
std::optional<std::map<std::string, std::string>> ParseFlatObject(const std::string& line)
{
    std::map<std::string, std::string> members;
    size_t i = 0;
    // Only spaces count as blanks; a tab between tokens makes the line fail.
    auto skipBlanks = [&] { while (i < line.size() && line[i] == ' ') ++i; };
    // Expects i on the opening quote and leaves it just past the closing one. It returns false for
    // an unfinished string, a raw control character or an unknown escape.
    auto readString = [&](std::string& out) {
        if (i >= line.size() || line[i] != '"') return false;
        for (++i; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '"') { ++i; return true; }
            // The cast keeps bytes from 0x80 up, as in UTF-8 text, from turning negative where
            // char is signed and being refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c == '\\') {
                if (++i >= line.size()) return false;
                const char e = line[i];
                if (e == 'u') {
                    if (i + 4 >= line.size()) return false;
                    for (int k = 1; k <= 4; ++k) if (!isxdigit(static_cast<unsigned char>(line[i + k]))) return false;
                    out += '?';
                    i += 4;
                } else if (std::string("\"\\/bfnrt").find(e) != std::string::npos) {
                    // Quote, backslash and slash are kept as themselves; other valid escapes such
                    // as \n become '?', so a test cannot compare those characters exactly.
                    out += (e == '"' || e == '\\' || e == '/') ? e : '?';
                } else {
                    return false;
                }
            } else {
                out += c;
            }
        }
        return false;
    };
    skipBlanks();
    // The increment inside the test steps past the brace once it has matched; the colon and comma
    // checks below work the same way.
    if (i >= line.size() || line[i++] != '{') return std::nullopt;
    skipBlanks();
    if (i < line.size() && line[i] == '}') return members;
    // Each pass reads one member and ends at a comma or the closing brace. {"a":1,"b":true} gives
    // a = "1" and b = "true". A trailing comma fails, because the next pass finds a brace where a
    // key must start.
    for (;;) {
        std::string key;
        std::string value;
        skipBlanks();
        if (!readString(key)) return std::nullopt;
        skipBlanks();
        if (i >= line.size() || line[i++] != ':') return std::nullopt;
        skipBlanks();
        if (i < line.size() && line[i] == '"') {
            if (!readString(value)) return std::nullopt;
        } else {
            const size_t start = i;
            while (i < line.size() && line[i] != ',' && line[i] != '}' && line[i] != ' ') ++i;
            value = line.substr(start, i - start);
            // The number check looks only at the characters, so 100 and -1 pass, while 1.5 and
            // null are refused along with the whole line.
            const bool number = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos;
            if (!number && value != "true" && value != "false") return std::nullopt;
        }
        // A repeated key keeps its last value.
        members[key] = value;
        skipBlanks();
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '}') { ++i; break; }
        if (line[i++] != ',') return std::nullopt;
    }
    skipBlanks();
    // After the closing brace only spaces may follow, so two objects on one line are refused.
    if (i != line.size()) return std::nullopt;
    return members;
}

// Proves the whole path from choosing a port to the bytes stored: the first listed port has
// another name and a path that does not exist, so the run succeeds only if the second is picked.
TEST_F(FlashProcessTest, ProgramsTheDeviceChosenByNameAndTheFlashEqualsTheExportedImage)
{
    SimulatedDevice device(dir_, {"--no-line-rate"});
    ASSERT_FALSE(device.Path().empty()) << device.Process().Stderr();

    // No --port: the port is picked by its name, as a script on a line would.
    const RunResult run = Flash({"--model", "ZKS-310"},
                                {"NORVANE_EXTRA_PORTS=/nonexistent/tty=Bench port;" + device.Path() +
                                 "=ZKS-310 (simulated)"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.out.find("Programming ZKS-310 on " + device.Path()), std::string::npos) << run.out;
    // One string spanning several lines also checks the order of the steps and that nothing is
    // printed between them.
    EXPECT_NE(run.out.find("Decompressing Firmware ...\nConnecting to device ...\nProgramming ... 0%\n"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Programming ... 100%\n" + std::string(kCompleted) + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << "no live line when stdout is not a terminal";

    // The simulator must have ended before its flash is read and compared below.
    ASSERT_TRUE(device.End(false));
    const fs::path image = dir_ / "expected.bin";
    const RunResult exported = Flash({"--export-image", "ZKS-310", image.string()});
    ASSERT_EQ(exported.exitCode, kExitSuccess) << exported.err;
    const std::string expected = ReadFileText(image);
    // 0x40000 is 262144 bytes. Checking the size first keeps a short or empty export from matching
    // an equally short flash.
    ASSERT_EQ(expected.size(), 0x40000u);
    const std::string flash = device.Flash();
    ASSERT_EQ(flash.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message rather than two
    // images of 256 KiB.
    EXPECT_TRUE(flash == expected) << "the simulator's flash differs from the built-in image";
}

// --quiet: nothing but the result (errors go to stderr); the model as the
// user typed it, in lower case.
TEST_F(FlashProcessTest, QuietPrintsOnlyTheResult)
{
    SimulatedDevice device(dir_, {"--no-line-rate"});
    ASSERT_FALSE(device.Path().empty()) << device.Process().Stderr();
    const RunResult run = Flash({"--model", "zks-310", "--port", device.Path(), "-q"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    EXPECT_EQ(run.out, std::string(kCompleted) + "\n");
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(device.End(false));
}

TEST_F(FlashProcessTest, JsonOutputIsOneObjectPerLineEndingWithTheResult)
{
    SimulatedDevice device(dir_, {"--no-line-rate"});
    ASSERT_FALSE(device.Path().empty());
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path(), "--json"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.err;

    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_GE(lines.size(), 5u) << run.out;
    std::vector<std::map<std::string, std::string>> objects;
    for (const auto& line : lines) {
        auto object = ParseFlatObject(line);
        ASSERT_TRUE(object.has_value()) << "not a JSON object: " << line;
        objects.push_back(*object);
    }
    EXPECT_EQ(objects.front().at("event"), "status");
    EXPECT_EQ(objects.front().at("status"), "Decompressing Firmware ...");
    const auto& last = objects.back();
    EXPECT_EQ(last.at("event"), "result");
    EXPECT_EQ(last.at("exitCode"), "0");
    EXPECT_EQ(last.at("resultCode"), "1");
    EXPECT_EQ(last.at("status"), kCompleted);
    EXPECT_EQ(last.at("outcome"), "success");
    EXPECT_EQ(last.at("portFailure"), "none");
    // Starting at -1 lets a first value of 0 pass and also makes the final check for 100 fail if
    // no progress line was seen.
    int previousPercent = -1;
    // Stops before the last object, which is the result; everything ahead of it must be a status
    // event.
    for (size_t i = 0; i + 1 < objects.size(); ++i) {
        ASSERT_EQ(objects[i].at("event"), "status");
        // Skips the other steps before reading "percent", since at() throws when a member is
        // absent.
        if (objects[i].at("status") != "Programming ...") continue;
        const int percent = std::stoi(objects[i].at("percent"));
        // Equal values are accepted, so a percentage may be repeated but must not go back.
        EXPECT_GE(percent, previousPercent);
        previousPercent = percent;
    }
    EXPECT_EQ(previousPercent, 100);
    device.End(false);
}

// One way for the device to fail: the simulator arguments that cause it, and the exit code, status
// text and outcome the program must then report.
struct FailureCase {
    const char* name;
    std::vector<std::string> simArgs;
    int exitCode;
    const char* status;
    const char* outcome;
};

// Short names in test output instead of a byte dump.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FlashFailureTest : public FlashProcessTest, public ::testing::WithParamInterface<FailureCase> {};

// Repeats the same failure in JSON, plain and quiet mode, with a new simulator for each because
// one serves a single run.
TEST_P(FlashFailureTest, EndsWithTheStatusAndExitCodeOfTheFailure)
{
    const FailureCase& c = GetParam();
    SimulatedDevice device(dir_, c.simArgs);
    ASSERT_FALSE(device.Path().empty());
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path(), "--json"});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    const auto result = ParseFlatObject(SplitLines(run.out).back());
    ASSERT_TRUE(result.has_value()) << run.out;
    EXPECT_EQ(result->at("status"), c.status);
    EXPECT_EQ(result->at("outcome"), c.outcome);
    EXPECT_EQ(result->at("exitCode"), std::to_string(c.exitCode));

    // The same run in plain text shows the system's own status line.
    SimulatedDevice again(dir_, c.simArgs);
    const RunResult plain = Flash({"--model", "ZKS-310", "--port", again.Path()});
    EXPECT_EQ(plain.exitCode, c.exitCode);
    // The line breaks on both sides make the status match only as a complete line, not as part of
    // a longer message.
    EXPECT_NE(plain.out.find(std::string("\n") + c.status + "\n"), std::string::npos) << plain.out;

    // Quiet: the result alone on stdout, the same exit code.
    SimulatedDevice third(dir_, c.simArgs);
    const RunResult quiet = Flash({"--model", "ZKS-310", "--port", third.Path(), "--quiet"});
    EXPECT_EQ(quiet.exitCode, c.exitCode);
    EXPECT_EQ(quiet.out, std::string(c.status) + "\n");
    // Tells all three simulators to stop instead of waiting for them to finish on their own after
    // a failed run.
    device.End(true);
    again.End(true);
    third.End(true);
}

const FailureCase kFailureCases[] = {
    {"RefusedErase", {"--no-line-rate", "--refuse", "erase"}, kExitRefused, "Error: Request refused", "refused"},
    {"SilentAfterDebugOn", {"--no-line-rate", "--silent-after", "1"}, kExitTimeout, "Error: Timeout", "timeout"},
};

// The case names become part of the test names, so they may hold only letters, digits and
// underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(Cases, FlashFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused flash block: the status stays the system's own text, and the
// engine's message (which segment, which offset) reaches the JSON result,
// the run log record and stderr.
TEST_F(FlashProcessTest, RefusedFlashBlockSaysWhichInTheJsonTheLogAndStderr)
{
    SimulatedDevice device(dir_, {"--no-line-rate", "--refuse", "flash-block:3"});
    ASSERT_FALSE(device.Path().empty());
    const fs::path log = dir_ / "runs.jsonl";
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path(), "--json", "--log", log.string()});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitRefused) << run.out << run.err;
    const auto result = ParseFlatObject(SplitLines(run.out).back());
    ASSERT_TRUE(result.has_value()) << run.out;
    EXPECT_EQ(result->at("status"), "Error: Request refused");
    // Must stay fatal: at() on the next line would throw if the member were absent.
    ASSERT_EQ(result->count("detail"), 1u) << run.out;
    const std::string detail = result->at("detail");
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(detail.rfind("FlashWrite failed at Segment ", 0), 0u) << detail;
    EXPECT_NE(detail.find(", Write Offset $"), std::string::npos) << detail;
    // Searches the log for the text as already unescaped by the parser, which works only while the
    // message holds no character that JSON has to escape.
    EXPECT_NE(ReadFileText(log).find("\"detail\":\"" + detail + "\""), std::string::npos) << ReadFileText(log);
    EXPECT_NE(run.err.find(detail + "\n"), std::string::npos) << run.err;
    device.End(true);
}

TEST_F(FlashProcessTest, MissingPortGivesThePortExitCodeAndTheReason)
{
    const std::string missing = (dir_ / "no-such-tty").string();
    const RunResult run = Flash({"--model", "ZKM-420", "--port", missing});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_NE(run.out.find("Connecting to device ...\nError: Could not open port\n"), std::string::npos) << run.out;
    // The dots matter: a heading like "Programming ZKM-420 on ..." does not contain this text, so
    // only a progress line would fail the check.
    EXPECT_EQ(run.out.find("Programming ..."), std::string::npos);
    EXPECT_NE(run.err.find(missing + ": " + DescribePortOpenFailure(PortOpenFailure::Missing)), std::string::npos)
        << run.err;

    const RunResult json = Flash({"--model", "ZKM-420", "--port", missing, "--json"});
    // Matches the two members side by side, so the test also depends on their order and on there
    // being no space between them.
    EXPECT_NE(json.out.find("\"outcome\":\"port-error\",\"portFailure\":\"missing\""), std::string::npos) << json.out;
}

// A port that fails for a reason without a kind of its own (here a folder):
// the hint carries the system's own words for it.
TEST_F(FlashProcessTest, AnOtherPortFailureKeepsTheSystemsMessage)
{
    // The fixture's own directory serves as the port: it exists, but opening it for writing fails
    // with EISDIR, whose text is expected in brackets after the general explanation.
    const RunResult run = Flash({"--model", "ZKS-310", "--port", dir_.string()});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_NE(run.err.find(dir_.string() + ": " + DescribePortOpenFailure(PortOpenFailure::Other) + " (" +
                           std::strerror(EISDIR) + ")"),
              std::string::npos)
        << run.err;
}

TEST_F(FlashProcessTest, NoPortNamedForTheModelIsAClearPortError)
{
    // The only extra port is named for the other model, so it must not be chosen, yet it must
    // appear in the list of ports seen.
    const RunResult run = Flash({"--model", "ZKM-420"}, {"NORVANE_EXTRA_PORTS=/tmp/x=ZKS-310 (simulated)"});
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_NE(run.err.find("no port whose name begins with ZKM-420"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Ports seen:\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("  ZKS-310 (simulated)  /tmp/x\n"), std::string::npos) << run.err;
}

// The port is held (locked, as another updater holds it): the terminal names
// the holder, here this test process.
TEST_F(FlashProcessTest, BusyPortNamesTheProcessHoldingIt)
{
    test::PtyPair pty;
    // The lock belongs to this process and must last until the run is over. LOCK_NB makes the test
    // fail at once rather than wait if the lock is already taken.
    ASSERT_EQ(flock(pty.Slave(), LOCK_EX | LOCK_NB), 0);
    std::string ownName;
    // Read from the kernel rather than written out, because Linux cuts this name to 15 characters
    // and it follows the test binary's file name.
    std::getline(std::ifstream("/proc/self/comm"), ownName);

    const RunResult run = Flash({"--model", "ZKS-310", "--port", pty.SlavePath()});
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitPort);
    EXPECT_NE(run.out.find("Error: Could not open port\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(DescribePortOpenFailure(PortOpenFailure::Busy)), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Held by PID " + std::to_string(getpid()) + " (" + ownName + ")"), std::string::npos)
        << run.err;
}

TEST_F(FlashProcessTest, UsageErrorsGiveTheUsageExitCode)
{
    const RunResult run = Flash({"--model", "ZKX-999"});
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_NE(run.err.find("unknown model 'ZKX-999'"), std::string::npos) << run.err;
    // Standard output stays empty on a usage error, so a script reading it never takes the message
    // for a result.
    EXPECT_EQ(run.out, "");
}

// Covers the three kinds of entry in the list, separated by semicolons: a path named for a model,
// a path with another name, and a path with no name.
TEST_F(FlashProcessTest, ListPortsShowsExtraPortsAndMarksModelPorts)
{
    const RunResult run = Flash({"--list-ports"},
                                {"NORVANE_EXTRA_PORTS=/tmp/sim-a=ZKS-310 (simulated);/tmp/sim-b=Bench port;/tmp/sim-c"});
    ASSERT_EQ(run.exitCode, kExitSuccess) << run.err;
    const auto lines = SplitLines(run.out);
    // Returns the first line containing the path, or an empty string, on which the prefix and tag
    // checks below fail instead of crashing.
    auto lineWith = [&](const std::string& path) -> std::string {
        for (const auto& line : lines) {
            if (line.find(path) != std::string::npos) return line;
        }
        return {};
    };
    EXPECT_EQ(lineWith("/tmp/sim-a").rfind("* ZKS-310 (simulated)", 0), 0u) << run.out;
    EXPECT_NE(lineWith("/tmp/sim-a").find("[ZKS-310]"), std::string::npos);
    // Two spaces stand where a model's port has "* ", so the names stay aligned.
    EXPECT_EQ(lineWith("/tmp/sim-b").rfind("  Bench port", 0), 0u) << run.out;
    EXPECT_FALSE(lineWith("/tmp/sim-c").empty()) << run.out;
}

// The versions are written out here, so this test has to change together with the built-in
// firmware.
TEST_F(FlashProcessTest, VersionNamesTheBuiltInFirmware)
{
    const RunResult run = Flash({"--version"});
    EXPECT_EQ(run.exitCode, kExitSuccess);
    EXPECT_NE(run.out.find("ZKS-310  6.1.1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ZKM-420  6.0.0"), std::string::npos) << run.out;
}

TEST_F(FlashProcessTest, InterruptMidRunSaysWhatTheDeviceHoldsAndReleasesThePort)
{
    // Line rate on, so the run lasts long enough to be interrupted in the flash phase.
    SimulatedDevice device(dir_, {}, /*once=*/false);
    ASSERT_FALSE(device.Path().empty());
    // Started directly rather than through Flash, which returns a finished run; here the signal
    // has to be sent while the program is still working.
    ChildProcess flash({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", device.Path()}, {"NORVANE_EXTRA_PORTS="});
    // Waiting for 10% ensures that writing has begun, so the device holds an incomplete image when
    // the signal arrives.
    ASSERT_TRUE(flash.WaitForStdout("Programming ... 10%", kRunMs)) << flash.Stdout() << flash.Stderr();
    flash.Signal(SIGINT);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitInterrupted) << flash.Stdout() << flash.Stderr();
    EXPECT_EQ(flash.Stdout().find(kCompleted), std::string::npos);
    EXPECT_NE(flash.Stderr().find("must be programmed again"), std::string::npos) << flash.Stderr();
    EXPECT_NE(flash.Stderr().find("The port was released."), std::string::npos) << flash.Stderr();

    // Nothing holds the port any more: it opens again, exclusively.
    auto port = MakePlatformPortBackend();
    // Opens the port from this process while the simulator is still running, so its path still
    // exists; a lock left behind by the program would make this fail.
    EXPECT_TRUE(port->Open(device.Path(), 115200)) << DescribePortOpenFailure(port->LastOpenFailure());
    port->Close();
    device.End(true);
}

}  // namespace
}  // namespace norvane
