// norvane-flash against a port server that floods the line with Telnet
// commands once it is set up: Ctrl-C ends the run at once, with its record.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/cli/ChildProcess.h"
#include "tests/cli/DevsimProcess.h"
#include "tests/support/TelnetFloodServer.h"
#include "tests/support/TestTimeFactor.h"

namespace norvane::test {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

TEST(Rfc2217FloodProcess, CtrlCMidFloodEndsTheRunAtOnceWithItsRecord)
{
    char pattern[] = "/tmp/norvane-flood-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const fs::path log = dir / "runs.jsonl";
    FloodServer server(Flood::NopWhenReady);
    ChildProcess flash({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", server.Url(), "--log", log.string()},
                       {"NORVANE_EXTRA_PORTS="});
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // set up, Debug On sent, the flood on
    const auto signalled = SteadyClock::now();
    flash.Signal(SIGINT);
    ASSERT_TRUE(flash.WaitForExitOnly(5000));
    const auto took = SteadyClock::now() - signalled;
    ASSERT_TRUE(flash.Wait(5000));
    EXPECT_LT(took, std::chrono::milliseconds(100) * kTestTimeFactor) << flash.Stderr();
    EXPECT_EQ(flash.ExitCode(), 130) << flash.Stderr();
    const std::string record = ReadFileText(log);
    EXPECT_NE(record.find("\"outcome\":\"interrupted\""), std::string::npos) << record << flash.Stderr();
    EXPECT_NE(record.find("\"exitCode\":130"), std::string::npos) << record;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace norvane::test
