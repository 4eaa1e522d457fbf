// norvane-flash --station as a process against norvane-devsim processes,
// the simulated devices found through NORVANE_EXTRA_PORTS (a link that
// exists only while the device is there).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/ChildProcess.h"
#include "tests/cli/DevsimProcess.h"

namespace norvane::test {
namespace {

namespace fs = std::filesystem;

// A port that answers "permission denied" for its first second is then
// programmed. As root the station runs without root (setpriv), so the
// device's mode is what refuses it: nothing root would pass.
TEST(StationProcessTest, APortRefusedForTheFirstSecondIsProgrammedAfterIt)
{
    char pattern[] = "/tmp/norvane-station-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    fs::permissions(dir, fs::perms::all);  // the unprivileged station writes its log here
    const fs::path link = dir / "slot1";
    const fs::path log = dir / "runs.jsonl";

    DevsimProcess device(dir, {"--no-line-rate", "--link", link.string()}, {"sim", false, false});
    ASSERT_FALSE(device.Path().empty());
    ASSERT_EQ(chmod(device.Path().c_str(), 0600), 0);

    std::vector<std::string> argv = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--station", "--json", "--log",
                                     log.string()};
    if (geteuid() == 0) {
        argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    ChildProcess station(argv, {"NORVANE_EXTRA_PORTS=" + link.string() + "=ZKS-310 (sim 1)"});
    // The station has found the port and is trying to open it (refused: the
    // device is not the unprivileged station's yet); a few tries later it may.
    ASSERT_TRUE(station.WaitForStdout("\"status\":\"Opening port ...\"", 30000)) << station.Stderr();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(chmod(device.Path().c_str(), 0666), 0);
    ASSERT_TRUE(station.WaitForStdout("\"event\":\"result\"", 30000)) << station.Stdout() << station.Stderr();
    station.Signal(SIGINT);
    ASSERT_TRUE(station.Wait(20000));
    EXPECT_EQ(station.ExitCode(), 0) << station.Stderr();
    EXPECT_NE(station.Stdout().find("\"outcome\":\"success\""), std::string::npos) << station.Stdout();
    EXPECT_NE(station.Stdout().find("\"event\":\"summary\",\"exitCode\":0,\"programmed\":1"), std::string::npos)
        << station.Stdout();
    EXPECT_NE(ReadFileText(log).find("\"outcome\":\"success\""), std::string::npos);

    ASSERT_TRUE(device.End(true, 10000));
    const RunResult exported = RunProgram({NORVANE_FLASH_BIN, "--export-image", "ZKS-310", (dir / "x.bin").string()});
    EXPECT_EQ(device.Flash(), ReadFileText(dir / "x.bin"));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace norvane::test
