// norvane-flash as a technician meets it when something is wrong: a port
// named for the other model, a silent device, a failure after Erase, a port
// that goes away. Run as a process against norvane-devsim.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DevsimProcess.h"
#include "cli/run/ExitCodes.h"
#include "diagnostics/FailureReason.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::DevsimProcess;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;

// Limits each run of the program and each wait for a simulator to end.
constexpr uint32_t kRunMs = 60000;
// Searched for letter by letter in the program's stdout, so the spelling here has to stay that of
// the printed text.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";

// Gives each test a folder of its own and any number of simulated devices that write their results
// into it. TearDown removes the folder, so flash and summary files have to be read within the test
// body.
class FlashGuardProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, which is why this is a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/norvane-cli-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts a simulator that ends after one run and writes a summary. Its files are named after
    // `name`, so two devices in one test need different names.
    DevsimProcess& Device(const std::vector<std::string>& args, const std::string& name = "sim")
    {
        // Held by pointer so that the references handed out earlier stay valid when the vector
        // grows.
        devices_.push_back(std::make_unique<DevsimProcess>(dir_, args,
                                                           DevsimProcess::Options{.name = name, .once = true,
                                                                                  .summary = true}));
        // An empty path means that the simulator did not report its terminal in time; later
        // failures in the test then follow from that.
        EXPECT_FALSE(devices_.back()->Path().empty());
        return *devices_.back();
    }

    // Runs norvane-flash to its end. `extraPorts` gives ports a name for the program to see, as
    // path=name entries separated by semicolons; this is how a simulated device comes to be named
    // for a model.
    static RunResult Flash(std::vector<std::string> args, const std::string& extraPorts)
    {
        // The arguments are taken by value, so the program's path can be put in front as argv[0].
        args.insert(args.begin(), NORVANE_FLASH_BIN);
        return RunProgram(args, {"NORVANE_EXTRA_PORTS=" + extraPorts}, kRunMs);
    }

    // Called by the tests themselves, not by GoogleTest, to end the simulators while their folder
    // still exists.
    void TearDownDevices()
    {
        for (auto& device : devices_) device->End(true, kRunMs);
    }

    fs::path dir_;
    std::vector<std::unique_ptr<DevsimProcess>> devices_;
};

// The device received nothing at all: its summary counts no byte.
bool Untouched(DevsimProcess& device)
{
    // The summary is written when the simulator ends, so it has to be stopped before the file is
    // read. A device that saw no run would not end by itself. After this call it cannot serve
    // another run.
    device.End(true, kRunMs);
    // A missing summary reads as an empty string and so counts as touched, which makes the test
    // fail rather than pass unnoticed.
    return device.Summary().find("\"bytesReceived\": 0,") != std::string::npos;
}

// The refusal has to come before the first byte goes out, which the device's own byte count proves
// at the end.
TEST_F(FlashGuardProcessTest, PortNamedForTheOtherModelIsRefusedBeforeAnythingIsSent)
{
    DevsimProcess& device = Device({"--no-line-rate"});
    const std::string ports = device.Path() + "=ZKM-420 (simulated)";
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path()}, ports);
    EXPECT_EQ(run.exitCode, kExitUsage) << run.out << run.err;
    EXPECT_NE(run.err.find("Error: port " + device.Path() + " (ZKM-420 (simulated)) is named for a ZKM-420, not for "
                           "a ZKS-310: not programmed with ZKS-310 firmware"),
              std::string::npos)
        << run.err;
    // The message also has to name the option that overrides the refusal.
    EXPECT_NE(run.err.find("--force-model-mismatch"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    // A bench of named ports is refused as a whole.
    DevsimProcess& right = Device({"--no-line-rate"}, "right");
    // The matching port is listed first and must still receive nothing, so the names of all the
    // ports have to be checked before any of them is programmed.
    const RunResult bench = Flash({"--model", "ZKS-310", "--port", right.Path(), "--port", device.Path()},
                                  ports + ";" + right.Path() + "=ZKS-310 (simulated)");
    EXPECT_EQ(bench.exitCode, kExitUsage) << bench.out << bench.err;
    EXPECT_NE(bench.err.find("is named for a ZKM-420"), std::string::npos) << bench.err;
    // Left until both runs are over, since this stops the simulators and the first device takes
    // part in both.
    EXPECT_TRUE(Untouched(device));
    EXPECT_TRUE(Untouched(right));
}

// The override turns the refusal into a warning on stderr, and the log keeps the name of the model
// that was overridden.
TEST_F(FlashGuardProcessTest, ForcedMismatchIsProgrammedAndRecorded)
{
    DevsimProcess& device = Device({"--no-line-rate"});
    const fs::path log = dir_ / "runs.jsonl";
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path(), "--force-model-mismatch", "--log",
                                 log.string()},
                                device.Path() + "=ZKM-420 (simulated)");
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.out.find(kCompleted), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("is named for a ZKM-420; programming it with ZKS-310 firmware as --force-model-mismatch "
                           "asks"),
              std::string::npos)
        << run.err;
    const std::string record = ReadFileText(log);
    EXPECT_NE(record.find("\"name\":\"ZKM-420 (simulated)\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"forced_model_mismatch\":\"ZKM-420\""), std::string::npos) << record;
    EXPECT_NE(record.find("\"schema_version\":\"1.1\""), std::string::npos) << record;

    // Without the override the member is there, null.
    DevsimProcess& plain = Device({"--no-line-rate"}, "plain");
    const RunResult again = Flash({"--model", "ZKS-310", "--port", plain.Path(), "--log", log.string()}, "");
    EXPECT_EQ(again.exitCode, kExitSuccess) << again.err;
    // Both runs write to the same log. The first record holds "ZKM-420" in this member, so a null
    // can come only from the second run.
    EXPECT_NE(ReadFileText(log).find("\"forced_model_mismatch\":null"), std::string::npos) << ReadFileText(log);
    TearDownDevices();
}

// With --all a port named for the other model is skipped with a message, whereas naming such a
// port explicitly is an error.
TEST_F(FlashGuardProcessTest, AllLeavesOutThePortsNamedForTheOtherModelAndSaysSo)
{
    DevsimProcess& right = Device({"--no-line-rate"}, "right");
    DevsimProcess& other = Device({"--no-line-rate"}, "other");
    const RunResult run = Flash({"--model", "ZKS-310", "--all"},
                                right.Path() + "=ZKS-310 (simulated);" + other.Path() + "=ZKM-420 (simulated)");
    // Leaving a port out does not count as a failure.
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    EXPECT_NE(run.err.find("left out " + other.Path() + " (ZKM-420 (simulated)): named for a ZKM-420, not "
                           "programmed with ZKS-310 firmware"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(Untouched(other));
    right.End(true, kRunMs);
    // The comma after the 1 keeps counts such as 10 or 12 from matching.
    EXPECT_NE(right.Summary().find("\"erases\": 1,"), std::string::npos) << right.Summary();
}

// One fault for the simulator to produce, with the exit code and the stderr texts it should lead
// to.
struct TroubleCase {
    const char* name;
    std::vector<std::string> simArgs;
    int exitCode;
    std::vector<std::string> said;     // each on stderr
    std::vector<std::string> notSaid;  // none of these
};

void PrintTo(const TroubleCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because the fixture already derives from
// ::testing::Test; TestWithParam would bring in that base a second time.
class FlashTroubleTest : public FlashGuardProcessTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(FlashTroubleTest, SaysWhyAndWhatTheDeviceHolds)
{
    const TroubleCase& c = GetParam();
    DevsimProcess& device = Device(c.simArgs);
    const RunResult run = Flash({"--model", "ZKS-310", "--port", device.Path()}, "");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    // Prints the text looked for as well as the whole of stderr, since a row may hold several
    // texts.
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    for (const std::string& text : c.notSaid) EXPECT_EQ(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    TearDownDevices();
}

// The rows fix when the note about an erased device appears: absent for a device silent from the
// start or one that refuses run-code, present once flash-block or flash-write has been reached. A
// silent and an unplugged device share kExitTimeout and differ in the message alone, so each row
// also forbids the other's text. ErasedDeviceNote() is called while this table is initialized,
// before the tests run.
const TroubleCase kTroubleCases[] = {
    {"SilentDevice", {"--no-line-rate", "--silent-after", "0"}, kExitTimeout,
     {"No serial data received from the device in time: check that it is powered"},
     {ErasedDeviceNote(), "went away"}},
    {"RefusedBeforeErase", {"--no-line-rate", "--refuse", "run-code"}, kExitRefused,
     {"The device refused a step of the programming"}, {ErasedDeviceNote()}},
    {"RefusedAfterErase", {"--no-line-rate", "--refuse", "flash-block:3"}, kExitRefused,
     {"The device refused a step of the programming (FlashWrite failed at Segment ", ErasedDeviceNote()}, {}},
    {"SilentAfterErase", {"--no-line-rate", "--silent-from", "flash-write:2"}, kExitTimeout,
     {"No serial data received", ErasedDeviceNote()}, {"went away"}},
    {"UnpluggedAfterErase", {"--no-line-rate", "--unplug-at", "flash-write:2"}, kExitTimeout,
     {"went away during the run", ErasedDeviceNote()}, {"No serial data received"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, FlashTroubleTest, ::testing::ValuesIn(kTroubleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every error about a file carries the system's reason.
TEST_F(FlashGuardProcessTest, FileErrorsSayTheSystemsReason)
{
    // The folder is never created, so opening a file in it fails with the system's "No such file
    // or directory". No device is needed.
    const std::string missingDir = (dir_ / "no-such-folder").string();
    const RunResult exported = Flash({"--export-image", "ZKS-310", missingDir + "/flash.bin"}, "");
    EXPECT_EQ(exported.exitCode, kExitInternal);
    EXPECT_NE(exported.err.find("cannot write " + missingDir + "/flash.bin: No such file or directory"),
              std::string::npos)
        << exported.err;
    // Checks the message alone and leaves the exit code open.
    const RunResult slots = Flash({"--model", "ZKS-310", "--station", "--slots", missingDir + "/slots"}, "");
    EXPECT_NE(slots.err.find("cannot read the slots file " + missingDir + "/slots: No such file or directory"),
              std::string::npos)
        << slots.err;
}

}  // namespace
}  // namespace norvane
