// norvane-flash as a process when what is around it fails: a reader of its
// output that stops reading, a terminal that hangs up, standard output on a
// full disk. Devices are norvane-devsim processes; every record must still be
// written, and the exit code must say what happened.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli/run/ExitCodes.h"
#include "tests/cli/ChildProcess.h"
#include "tests/cli/DevsimProcess.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::DevsimProcess;
using test::ReadFileText;

constexpr uint32_t kRunMs = 90000;
const std::vector<std::string> kNoExtraPorts = {"NORVANE_EXTRA_PORTS="};

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Polls `path` until it holds `count` lines, or `timeoutMs` passes.
bool WaitForRecords(const fs::path& path, size_t count, uint32_t timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (CountOf(ReadFileText(path), "\n") < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class OutputFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norvane-output-faults-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        log_ = dir_ / "runs.jsonl";
    }
    void TearDown() override
    {
        devices_.clear();
        fs::remove_all(dir_);
    }

    void AddDevices(size_t count, const std::vector<std::string>& extraArgs)
    {
        for (size_t i = 0; i < count; ++i) {
            devices_.push_back(std::make_unique<DevsimProcess>(
                dir_, extraArgs, DevsimProcess::Options{.name = "dev" + std::to_string(i + 1), .once = false}));
            ASSERT_FALSE(devices_.back()->Path().empty());
        }
    }

    std::vector<std::string> FlashArgs(std::vector<std::string> extra) const
    {
        std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--log", log_.string()};
        for (const auto& device : devices_) {
            args.push_back("--port");
            args.push_back(device->Path());
        }
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }

    fs::path dir_;
    fs::path log_;
    std::vector<std::unique_ptr<DevsimProcess>> devices_;
};

// A bench with --trace whose stderr nobody reads (its pipe full after the
// first blocks): the devices go on regardless and every record is written;
// the program ends once the reader reads again.
TEST_F(OutputFaultsTest, AStoppedReaderOfTheTraceHoldsNoDevice)
{
    AddDevices(2, {"--no-line-rate"});
    ChildProcess flash(FlashArgs({"--trace"}), kNoExtraPorts);
    flash.StallStderr(true);
    EXPECT_TRUE(WaitForRecords(log_, 2, 30000)) << "records so far: " << ReadFileText(log_);
    EXPECT_EQ(CountOf(ReadFileText(log_), "\"outcome\":\"success\""), 2u);

    flash.StallStderr(false);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitSuccess) << flash.Stdout();
    EXPECT_GT(CountOf(flash.Stderr(), "] TX "), 500u) << "the trace is all there once read";
}

// Ctrl-C with that reader still stopped: every run ends at once with its
// record (the interrupt note is left out rather than held).
TEST_F(OutputFaultsTest, CtrlCEndsEveryRunWhileTheReaderIsStopped)
{
    AddDevices(2, {});  // line rate: long enough to interrupt
    ChildProcess flash(FlashArgs({"--trace"}), kNoExtraPorts);
    flash.StallStderr(true);
    for (const auto& device : devices_) {
        ASSERT_TRUE(flash.WaitForStdout(device->Path() + "] Programming ... 10%", kRunMs)) << flash.Stdout();
    }
    flash.Signal(SIGINT);
    EXPECT_TRUE(WaitForRecords(log_, 2, 10000)) << "records so far: " << ReadFileText(log_);
    EXPECT_EQ(CountOf(ReadFileText(log_), "\"outcome\":\"interrupted\""), 2u) << ReadFileText(log_);

    flash.StallStderr(false);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitInterrupted) << flash.Stdout();
}

// A dropped SSH session: the hang-up ends the run like Ctrl-C, a second one
// does not end the program before the record is written, and output to the
// terminal that is gone is no error of its own.
TEST_F(OutputFaultsTest, HangUpEndsTheRunWithItsRecord)
{
    AddDevices(1, {});
    ChildProcess flash(FlashArgs({}), kNoExtraPorts);
    ASSERT_TRUE(flash.WaitForStdout("Programming ... 10%", kRunMs)) << flash.Stdout() << flash.Stderr();
    flash.Signal(SIGHUP);
    flash.Signal(SIGHUP);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitInterrupted) << flash.Stdout() << flash.Stderr();
    const std::string records = ReadFileText(log_);
    EXPECT_EQ(CountOf(records, "\n"), 1u);
    EXPECT_NE(records.find("\"outcome\":\"interrupted\""), std::string::npos) << records;
}

// --json > /dev/full: the result never reached its reader, so no exit 0.
TEST_F(OutputFaultsTest, JsonThatCannotBeWrittenIsNoSuccess)
{
    AddDevices(1, {"--no-line-rate"});
    ChildProcess flash(FlashArgs({"--json"}), kNoExtraPorts, "/dev/full");
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_EQ(flash.ExitCode(), kExitInternal) << flash.Stderr();
    EXPECT_NE(flash.Stderr().find("could not write to standard output"), std::string::npos) << flash.Stderr();
    EXPECT_NE(ReadFileText(log_).find("\"outcome\":\"success\""), std::string::npos) << "the device itself succeeded";
}

}  // namespace
}  // namespace norvane
