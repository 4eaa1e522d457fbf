// norvane-flash with several devices, run as a process against norvane-devsim
// processes: exit codes, the summary, the run log, Ctrl-C, and the errors
// that must come before any device is touched.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "serial/PortBackend.h"
#include "tests/cli/ChildProcess.h"
#include "tests/cli/CliTestHelpers.h"
#include "tests/cli/DevsimProcess.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::DevsimProcess;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;
using test::SplitLines;

// Runs norvane-flash against simulated devices and judges it from outside, by exit code, printed
// text, log records and what the simulators hold afterwards. AddDevice starts the simulators in
// the fixture's temporary folder, and FlashArgs names them with --port in the same order, so the
// device at index i gets slot i + 1. Devices must therefore be added before FlashArgs is called. A
// simulator is stopped before its flash or summary is read, and TearDown drops the simulators
// before it deletes the folder.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";
// An upper limit for each wait, not a delay: a run that ends sooner goes on at once.
constexpr uint32_t kRunMs = 90000;

// A simulated device that writes its summary too, and runs until stopped.
class Device : public DevsimProcess {
public:
    // The simulators of a test share one folder, so each gets a name of its own. A test that wants
    // the simulator to end after one run passes --once in extraArgs.
    Device(const fs::path& dir, const std::string& name, const std::vector<std::string>& extraArgs)
        : DevsimProcess(dir, extraArgs, {.name = name, .once = false, .summary = true})
    {
    }
    bool Stop() { return End(true, kRunMs); }
};

class BenchProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/norvane-bench-e2e-XXXXXX";
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // without its folder.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override
    {
        // Destroys the simulators while their folder still exists; the other order would pull the
        // files away under them.
        devices_.clear();
        fs::remove_all(dir_);
    }

    // The returned reference stays valid when more devices are added: the vector may move its
    // pointers, but the Device objects stay where they are.
    Device& AddDevice(std::vector<std::string> extraArgs)
    {
        devices_.push_back(std::make_unique<Device>(dir_, "dev" + std::to_string(devices_.size() + 1), extraArgs));
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that returns one.
        EXPECT_FALSE(devices_.back()->Path().empty());
        return *devices_.back();
    }

    std::vector<std::string> FlashArgs(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310"};
        for (const auto& device : devices_) {
            args.push_back("--port");
            args.push_back(device->Path());
        }
        // The extra options go last, after every port.
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    // Asks the tested program itself for the ZKS-310 image, so the flash comparison needs no copy
    // that would have to be kept up to date.
    std::string ExportedImage()
    {
        const fs::path file = dir_ / "expected.bin";
        const RunResult exported = RunProgram({NORVANE_FLASH_BIN, "--export-image", "ZKS-310", file.string()});
        EXPECT_EQ(exported.exitCode, 0) << exported.err;
        return ReadFileText(file);
    }

    fs::path dir_;
    std::vector<std::unique_ptr<Device>> devices_;
};

// For runs that name their ports with --port. The --all test passes a filled list in its place.
const std::vector<std::string> kNoExtraPorts = {"NORVANE_EXTRA_PORTS="};

TEST_F(BenchProcessTest, FourDevicesTwoFailTheSummaryExitCodeAndLogSayWhich)
{
    AddDevice({"--no-line-rate"});
    // The two failing devices sit between two good ones and fail in different ways, one by
    // refusing a block and one by falling silent. Slot 4 shows that neither failure stops the
    // others.
    AddDevice({"--no-line-rate", "--refuse", "flash-block:3"});
    AddDevice({"--no-line-rate", "--silent-from", "flash-block:2"});
    AddDevice({"--no-line-rate"});
    const fs::path log = dir_ / "runs.jsonl";

    const RunResult run = RunProgram(FlashArgs({"--log", log.string()}), kNoExtraPorts, kRunMs);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitSomeFailed) << run.out << run.err;

    // Off a terminal: every event line carries its slot and port.
    for (const std::string& line : SplitLines(run.out)) {
        // The table, the counts and the rerun command do not start with a bracket and are skipped.
        // rfind with position 0 tests for a prefix.
        if (line.rfind("[", 0) != 0) continue;
        bool known = false;
        for (size_t i = 0; i < devices_.size(); ++i) {
            // Slot and path must belong to the same device, so a line that pairs slot 1 with the
            // path of slot 2 is not accepted.
            known = known || line.rfind("[" + std::to_string(i + 1) + " " + devices_[i]->Path() + "] ", 0) == 0;
        }
        EXPECT_TRUE(known) << line;
    }
    const auto row = [&](int slot, const std::string& result) {
        const std::string path = devices_[static_cast<size_t>(slot - 1)]->Path();
        for (const std::string& line : SplitLines(run.out)) {
            // The slot is right-aligned in four columns, hence three blanks before one digit; a
            // slot of 10 or more would need fewer. Demanding the match at position 0 keeps event
            // lines from passing as table rows.
            if (line.find("   " + std::to_string(slot) + "  " + path + " ") == 0 &&
                line.find(result) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(row(1, kCompleted)) << run.out;
    EXPECT_TRUE(row(2, "Error: Request refused")) << run.out;
    EXPECT_TRUE(row(3, "Error: Timeout")) << run.out;
    EXPECT_TRUE(row(4, kCompleted)) << run.out;
    EXPECT_NE(run.out.find("2 of 4 devices programmed; 2 did not succeed."), std::string::npos) << run.out;
    // The command repeats the log option and names just the two failed devices. A port of a
    // successful device among them would break this unbroken match.
    EXPECT_NE(run.out.find("norvane-flash --model ZKS-310 --port " + devices_[1]->Path() + " --port " +
                           devices_[2]->Path() + " --log " + log.string()),
              std::string::npos)
        << run.out;

    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    // Failed devices get a record as well, so four devices give four lines.
    ASSERT_EQ(records.size(), 4u);
    const char* outcomes[] = {"\"outcome\":\"success\"", "\"outcome\":\"refused\"", "\"outcome\":\"timeout\"",
                              "\"outcome\":\"success\""};
    for (size_t i = 0; i < 4; ++i) {
        // Records are looked up by slot, so the order in which the devices finished does not
        // matter. The comma ends the number: slot 1 would not match slot 10.
        const std::string slot = "{\"slot\":" + std::to_string(i + 1) + ",";
        bool found = false;
        for (const std::string& record : records) {
            if (record.rfind(slot, 0) != 0) continue;
            found = true;
            EXPECT_NE(record.find(outcomes[i]), std::string::npos) << record;
            EXPECT_NE(record.find("\"port\":\"" + devices_[i]->Path() + "\""), std::string::npos) << record;
        }
        EXPECT_TRUE(found) << "no record for slot " << i + 1;
    }

    const std::string image = ExportedImage();
    // The simulators must have ended before their flash is read below.
    for (auto& device : devices_) EXPECT_TRUE(device->Stop());
    // Compared with == inside EXPECT_TRUE so that a mismatch does not print two whole images.
    EXPECT_TRUE(devices_[0]->Flash() == image);
    EXPECT_TRUE(devices_[3]->Flash() == image);
    // The device that refused a block partway must not end up with the complete image.
    EXPECT_FALSE(devices_[1]->Flash() == image);
}

TEST_F(BenchProcessTest, InterruptEndsEveryRunReleasesEveryPortAndLogsEachDevice)
{
    for (int i = 0; i < 4; ++i) AddDevice({});  // line rate: long enough to interrupt
    const fs::path log = dir_ / "runs.jsonl";
    // Started as a ChildProcess because the test has to send a signal while the program is still
    // running.
    ChildProcess flash(FlashArgs({"--log", log.string()}), kNoExtraPorts);
    for (size_t i = 0; i < devices_.size(); ++i) {
        const std::string writing = "[" + std::to_string(i + 1) + " " + devices_[i]->Path() + "] Programming ... 10%";
        // Waits until each device has reached 10%, so the signal finds all four past the erase and
        // in the middle of writing.
        ASSERT_TRUE(flash.WaitForStdout(writing, kRunMs)) << flash.Stdout() << flash.Stderr();
    }
    flash.Signal(SIGINT);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitInterrupted) << flash.Stdout() << flash.Stderr();
    // No device may have finished before the signal, or its record would say success and not
    // interrupted.
    EXPECT_EQ(flash.Stdout().find(kCompleted), std::string::npos);

    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    EXPECT_EQ(records.size(), 4u);
    for (const std::string& record : records) {
        EXPECT_NE(record.find("\"outcome\":\"interrupted\""), std::string::npos) << record;
        EXPECT_NE(record.find("must be programmed again"), std::string::npos) << record;
    }
    for (auto& device : devices_) {
        EXPECT_NE(flash.Stdout().find(device->Path() + "] Interrupted after the flash erase"), std::string::npos)
            << flash.Stdout();
        // Opening each port again from this process shows that the ended program has let go of it.
        // The simulators are still running at this point.
        auto port = MakePlatformPortBackend();
        EXPECT_TRUE(port->Open(device->Path(), 115200)) << DescribePortOpenFailure(port->LastOpenFailure());
        port->Close();
    }
}

// --all takes the listed ports named after the model, and only those.
TEST_F(BenchProcessTest, AllProgramsEveryPortNamedAfterTheModel)
{
    Device& first = AddDevice({"--no-line-rate"});
    // The other model sits between the two matching ones, so the summary also shows that slots are
    // numbered without a gap: the third listed port gets slot 2.
    Device& other = AddDevice({"--no-line-rate"});
    Device& second = AddDevice({"--no-line-rate"});
    // The list joins entries with semicolons, each written as path=name; --all chooses by the
    // name.
    const std::string ports = "NORVANE_EXTRA_PORTS=" + first.Path() + "=ZKS-310 (sim 1);" + other.Path() +
                              "=ZKM-420 (sim);" + second.Path() + "=ZKS-310 (sim 2)";
    // FlashArgs is not used here, since it would name each device with --port and leave --all
    // nothing to find.
    const RunResult run = RunProgram({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--all", "--json"}, {ports}, kRunMs);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    const std::vector<std::string> lines = SplitLines(run.out);
    ASSERT_FALSE(lines.empty());
    const std::string& summary = lines.back();
    // Compares the start of the line, so the order of these fields matters as well as their
    // values.
    EXPECT_EQ(summary.rfind("{\"event\":\"summary\",\"exitCode\":0,\"succeeded\":2,\"failed\":0,", 0), 0u)
        << summary;
    EXPECT_NE(summary.find("{\"slot\":1,\"port\":\"" + first.Path() + "\""), std::string::npos) << summary;
    EXPECT_NE(summary.find("{\"slot\":2,\"port\":\"" + second.Path() + "\""), std::string::npos) << summary;
    EXPECT_EQ(summary.find(other.Path()), std::string::npos) << summary;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find(other.Path()), std::string::npos) << "the ZKM-420 was touched: " << line;
    }
}

// --quiet on a bench: each device's result (and what the engine said about
// a failure) and the summary, no status or progress lines.
TEST_F(BenchProcessTest, QuietShowsOnlyEachResultAndTheSummary)
{
    AddDevice({"--no-line-rate"});
    // Refusing the erase gives a failure before any block is written, so the quiet output has one
    // result of each kind.
    AddDevice({"--no-line-rate", "--refuse", "erase"});
    const RunResult run = RunProgram(FlashArgs({"--quiet"}), kNoExtraPorts, kRunMs);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, kExitSomeFailed) << run.out << run.err;
    for (const std::string& line : SplitLines(run.out)) {
        EXPECT_EQ(line.find("Programming ..."), std::string::npos) << line;
        EXPECT_EQ(line.find("Connecting to device"), std::string::npos) << line;
        EXPECT_EQ(line.find("Decompressing"), std::string::npos) << line;
    }
    // Results keep their slot and port prefix under --quiet; without status lines it is what tells
    // the devices apart.
    EXPECT_NE(run.out.find("[1 " + devices_[0]->Path() + "] " + kCompleted), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("[2 " + devices_[1]->Path() + "] Error: Request refused"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 of 2 devices programmed; 1 did not succeed."), std::string::npos) << run.out;
}

// Errors found before the run leave every device untouched: the simulators
// received not one byte.
TEST_F(BenchProcessTest, UnwritableLogAndSameDeviceTwiceStopBeforeAnyDeviceIsTouched)
{
    Device& first = AddDevice({"--no-line-rate"});
    Device& second = AddDevice({"--no-line-rate"});
    // A regular file used as a folder makes opening the log fail with "Not a directory", even for
    // root, where a test based on permissions would not fail.
    std::ofstream(dir_ / "plain-file") << "x";
    fs::create_symlink(first.Path(), dir_ / "by-id-link");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string error;
    };
    // The log errors are tried with several devices and with one. In the last case another port
    // stands between the link and its target, so the repeated device is not next to itself.
    const Case cases[] = {
        {FlashArgs({"--log", (dir_ / "plain-file" / "runs.jsonl").string()}), kExitInternal,
         "cannot open the run log " + (dir_ / "plain-file" / "runs.jsonl").string() + ": Not a directory"},
        {FlashArgs({"--log", dir_.string()}), kExitInternal, "Is a directory"},
        {{NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", first.Path(), "--log", dir_.string()}, kExitInternal,
         "Is a directory"},
        {{NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", (dir_ / "by-id-link").string(), "--port", second.Path(),
          "--port", first.Path()},
         kExitUsage, "are the same device (" + first.Path() + ")"},
    };
    for (const Case& c : cases) {
        const RunResult run = RunProgram(c.args, kNoExtraPorts, kRunMs);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        // The error goes to stderr, and stdout must not show that a connection was even begun.
        EXPECT_EQ(run.out.find("Connecting"), std::string::npos) << run.out;
    }
    // The summaries are read after both simulators have stopped, and a failed stop ends the test
    // before that.
    ASSERT_TRUE(first.Stop());
    ASSERT_TRUE(second.Stop());
    for (const Device* device : {&first, &second}) {
        // The comma after the zero pins the whole number, so a count that merely starts with 0
        // digits or ends in one cannot match.
        EXPECT_NE(device->Summary().find("\"bytesReceived\": 0,"), std::string::npos) << device->Summary();
    }
}

// One device with --log: the same run as always, plus its record, written
// before the result line.
TEST_F(BenchProcessTest, SingleDeviceRunKeepsItsOutputAndAppendsItsRecord)
{
    Device& device = AddDevice({"--no-line-rate", "--once"});
    const fs::path log = dir_ / "runs.jsonl";
    // The earlier line shows that the log is appended to and not replaced. The temporary stream
    // closes at the end of this statement, so the line is in the file before the program starts.
    std::ofstream(log) << "{\"earlier\":1}\n";
    const RunResult run = RunProgram({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", device.Path(), "--log",
                                      log.string()},
                                     kNoExtraPorts, kRunMs);
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.out.find("Programming ZKS-310 on " + device.Path()), std::string::npos) << run.out;
    // The newline in front means that the result stands on a line of its own, without the slot and
    // port prefix of a bench run.
    EXPECT_NE(run.out.find(std::string("\n") + kCompleted + "\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Slot"), std::string::npos) << "no summary table for one device";

    const std::vector<std::string> records = SplitLines(ReadFileText(log));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "{\"earlier\":1}");
    // A single device is recorded as slot 1, in the same form as the devices of a bench.
    EXPECT_EQ(records[1].rfind("{\"slot\":1,", 0), 0u) << records[1];
    EXPECT_NE(records[1].find("\"outcome\":\"success\""), std::string::npos) << records[1];
    // A successful run has sent data, so a byte count of zero in its record would be wrong.
    EXPECT_EQ(records[1].find("\"bytesSent\":0,"), std::string::npos) << records[1];
}

}  // namespace
}  // namespace norvane
