// What norvane-flash is given that is not what it expects, as a process:
// listed ports that do not open while the station writes JSON Lines, a
// slots file or an export path that is no regular file, and user-given
// text with terminal control sequences in it; and a standard output that
// stops taking output, whose exit code the record must carry.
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
using SteadyClock = std::chrono::steady_clock;

class StationInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/norvane-inputs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // True when every line of `text` is one JSON value, checked by jq.
    bool IsJsonLines(const std::string& text)
    {
        const fs::path file = dir / "stdout.jsonl";
        std::ofstream(file) << text;
        const RunResult checked = RunProgram({"/usr/bin/jq", "-e", "-c", ".", file.string()});
        return checked.exitCode == 0 && !text.empty() && text.back() == '\n';
    }

    fs::path dir;
};

TEST_F(StationInputs, PortsThatDoNotOpenLeaveStdoutJsonLines)
{
    const fs::path file = dir / "plain-file";
    std::ofstream(file) << "not a port\n";
    fs::create_directory(dir / "folder");
    const std::string ports = file.string() + "=ZKS-310 (a file);" + (dir / "folder").string() +
                              "=ZKS-310 (a folder);/dev/null=ZKS-310 (null)";
    ChildProcess station({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--station", "--json"},
                         {"NORVANE_EXTRA_PORTS=" + ports});
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    station.Signal(SIGINT);
    ASSERT_TRUE(station.Wait(20000));
    EXPECT_TRUE(IsJsonLines(station.Stdout())) << station.Stdout();
    EXPECT_EQ(station.Stdout().find("not a serial port"), std::string::npos) << station.Stdout();
    EXPECT_NE(station.Stdout().find("\"event\":\"summary\""), std::string::npos) << station.Stdout();
    EXPECT_NE(station.Stderr().find("not a serial port"), std::string::npos) << station.Stderr();
}

struct NotAFileCase {
    const char* name;
    bool fifo;  // else a directory
    bool slots; // else --export-image's output
};

class NotARegularFile : public StationInputs, public ::testing::WithParamInterface<NotAFileCase> {};

TEST_P(NotARegularFile, IsRefusedAtOnceWithExit2)
{
    const NotAFileCase& c = GetParam();
    const fs::path path = dir / "named";
    if (c.fifo) {
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);  // nobody at the other end
    } else {
        fs::create_directory(path);
    }
    const std::vector<std::string> argv =
        c.slots ? std::vector<std::string>{NORVANE_FLASH_BIN, "--model", "ZKS-310", "--station", "--json", "--slots",
                                           path.string()}
                : std::vector<std::string>{NORVANE_FLASH_BIN, "--export-image", "ZKS-310", path.string()};
    const auto start = SteadyClock::now();
    const RunResult run = RunProgram(argv, {"NORVANE_EXTRA_PORTS="}, 10000);
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(c.fifo ? "FIFO" : "directory"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, NotARegularFile,
                         ::testing::Values(NotAFileCase{"SlotsFifo", true, true},
                                           NotAFileCase{"SlotsDirectory", false, true},
                                           NotAFileCase{"ExportFifo", true, false},
                                           NotAFileCase{"ExportDirectory", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EchoCase {
    const char* name;
    std::vector<std::string> args;
};

class EscapedEcho : public StationInputs, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(EscapedEcho, NoControlCharacterReachesTheTerminal)
{
    std::vector<std::string> argv = {NORVANE_FLASH_BIN};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    for (std::string& a : argv) {
        if (a == "LOG") a = (dir / "lo\x1b[2Jg" / "x.jsonl").string();
    }
    const RunResult run = RunProgram(argv, {"NORVANE_EXTRA_PORTS="}, 20000);
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\\x1B"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, EscapedEcho,
    ::testing::Values(EchoCase{"Model", {"--model", "\x1b]0;title\x07"}},
                      EchoCase{"ExportModel", {"--export-image", "\x1b]0;title\x07", "/tmp/x"}},
                      EchoCase{"UnknownOption", {"--\x1b[31mred"}},
                      EchoCase{"UnexpectedArgument", {"--model", "ZKS-310", "\x1b[31mred"}},
                      EchoCase{"LogPath", {"--model", "ZKS-310", "--port", "/dev/null", "--log", "LOG"}},
                      EchoCase{"SlotsPath", {"--model", "ZKS-310", "--station", "--slots", "/tmp/\x1b[2Jnone"}}),
    [](const auto& info) { return std::string(info.param.name); });

// --json | head -1: the reader goes after the first line, the rest of the
// output is lost and the process says so with exit code 1; the record in the
// log says the same exit code.
TEST_F(StationInputs, RecordCarriesTheExitCodeWhenStdoutIsClosed)
{
    DevsimProcess device(dir, {"--no-line-rate"}, {"sim", true, false});
    ASSERT_FALSE(device.Path().empty());
    const fs::path log = dir / "runs.jsonl";
    const std::string command = std::string("'") + NORVANE_FLASH_BIN + "' --model ZKS-310 --port '" + device.Path() +
                                "' --json --log '" + log.string() + "' | head -1 >/dev/null; exit ${PIPESTATUS[0]}";
    const RunResult run = RunProgram({"/bin/bash", "-c", command}, {}, 60000);
    ASSERT_TRUE(run.ended);
    ASSERT_TRUE(device.End(false, 10000));
    const std::string record = ReadFileText(log);
    ASSERT_NE(record.find("\"exitCode\":"), std::string::npos) << record;
    EXPECT_NE(record.find("\"exitCode\":" + std::to_string(run.exitCode) + ","), std::string::npos)
        << "process exit " << run.exitCode << ", record " << record << run.err;
    EXPECT_EQ(run.exitCode, 1) << run.err;
}

}  // namespace
}  // namespace norvane::test
