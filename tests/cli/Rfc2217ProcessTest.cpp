// norvane-flash on ports of a real ser2net (Debian's, started here on
// loopback with a configuration the test writes) in front of norvane-devsim
// on pseudo-terminals: both models at the line rate with the bytes the
// device received checked against a local run, a bench of remote and local
// devices, the device faults that make sense over a network, and the
// servers and connections that must not give a run.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "DevsimProcess.h"
#include "cli/run/ExitCodes.h"
#include "tests/support/PtyRelay.h"
#include "tests/support/Ser2netServer.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;
using test::ChildProcess;
using test::DevsimProcess;
using test::PtyRelay;
using test::ReadFileText;
using test::RunProgram;
using test::RunResult;
using test::Ser2netServer;
using Bytes = std::vector<uint8_t>;

// Searched for verbatim in standard output, so it must match the program's text letter for letter,
// spelling included. One test also asserts its absence, and that check would pass for the wrong
// reason if the two drifted apart.
const char kCompleted[] = "Completed succesfully - Please, Restart the device!";
// Limit in milliseconds for each single wait (a run, a line of output, a device's end), not for a
// whole test.
constexpr uint32_t kRunMs = 90000;

class Rfc2217ProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Ser2netServer::Program().empty()) << "ser2net is not installed (scripts/lib/deps installs it)";
        char pattern[] = "/tmp/norvane-rfc2217-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the program to its end and returns its exit code and both outputs. Callers pass only
    // the arguments after the program name. Tests that must act during a run use ChildProcess
    // instead.
    static RunResult Flash(std::vector<std::string> args)
    {
        args.insert(args.begin(), NORVANE_FLASH_BIN);
        return RunProgram(args, {"NORVANE_EXTRA_PORTS="}, kRunMs);
    }

    // Gets the reference image from the program under test itself, for comparison with a device's
    // flash. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function
    // that returns a value.
    std::string ExportedImage(const std::string& model)
    {
        const fs::path image = dir_ / (model + ".bin");
        const RunResult exported = Flash({"--export-image", model, image.string()});
        EXPECT_EQ(exported.exitCode, kExitSuccess) << exported.err;
        return ReadFileText(image);
    }

    // Devices of one test share dir_, so each needs a name of its own there.
    DevsimProcess Device(const std::string& name, std::vector<std::string> args, bool once = true)
    {
        return DevsimProcess(dir_, args, {.name = name, .once = once});
    }

    fs::path dir_;
};

// The bytes of the "RX <count> : <hex>, " lines of a --trace, in order.
Bytes ReceivedInTrace(const std::string& trace)
{
    Bytes bytes;
    size_t at = 0;
    while ((at = trace.find("] RX ", at)) != std::string::npos) {
        // Steps over the five characters of "] RX ", which leaves `at` on the count and also makes
        // the next search start past this match.
        at += 5;
        unsigned count = 0;
        unsigned value = 0;
        char comma = 0;
        // "1 : 5A, " yields 1, 0x5A and the comma, so 0x5A is kept. A note such as "rfc2217:
        // connected to" fails at the count and is passed over. %c skips no blanks, so the comma
        // must directly follow the hex digits. A match adds at most one byte, and the count itself
        // is not used.
        if (std::sscanf(trace.c_str() + at, "%u : %2x%c", &count, &value, &comma) == 3 && comma == ',') {
            bytes.push_back(static_cast<uint8_t>(value));
        }
    }
    return bytes;
}

struct ModelCase {
    const char* model;
    std::vector<std::string> deviceArgs;  // besides the model; line rate stays on
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ModelCase.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class Rfc2217Models : public Rfc2217ProcessTest, public ::testing::WithParamInterface<ModelCase> {};

// The device's side of the line is watched by a relay: what it received
// through ser2net must be exactly what a local run sends (0xFF doubled on
// the way out and un-doubled by ser2net, nothing of Telnet's own), and what
// it sent must be exactly what the updater's trace received (for ZKM-420
// with 0xFF in it: an unexpected reply 03 FF FE, IAC DONT to a Telnet
// reader, before every reply, which the updater passes over).
TEST_P(Rfc2217Models, ProgramsAtLineRateThroughSer2netWithTheBytesOfALocalRun)
{
    const ModelCase& c = GetParam();
    // Reference for the remote run. Only the bytes matter here, not the timing, so this device
    // runs without the line rate. The inner scope ends the first device and relay before the
    // second pair starts.
    Bytes localFrames;
    {
        DevsimProcess device = Device("local", {"--model", c.model, "--no-line-rate"});
        ASSERT_FALSE(device.Path().empty()) << device.Process().Stderr();
        PtyRelay relay(device.Path());
        const RunResult local = Flash({"--model", c.model, "--port", relay.Path()});
        ASSERT_EQ(local.exitCode, kExitSuccess) << local.out << local.err;
        relay.Close();
        ASSERT_TRUE(device.End(false, kRunMs));
        // Read once the relay is closed and the device has ended, so the capture covers the whole
        // run.
        localFrames = relay.ToDevice();
    }

    std::vector<std::string> args = {"--model", c.model};
    args.insert(args.end(), c.deviceArgs.begin(), c.deviceArgs.end());
    DevsimProcess device = Device("remote", args);
    ASSERT_FALSE(device.Path().empty()) << device.Process().Stderr();
    // The chain is built from the device outwards, as each part needs the path of the one before:
    // device, relay, ser2net, then the updater over TCP. The relay therefore sees the line after
    // ser2net has handled the Telnet escaping.
    PtyRelay relay(device.Path());
    Ser2netServer server(dir_, {relay.Path()});
    ASSERT_EQ(server.Error(), "");
    const fs::path log = dir_ / "runs.jsonl";
    const auto start = std::chrono::steady_clock::now();
    const RunResult run = Flash({"--model", c.model, "--port", server.Url(0), "--trace", "--log", log.string()});
    // Includes program start and connection set-up. It is only printed at the end, and no check
    // depends on it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err.substr(0, 2000);
    EXPECT_NE(run.out.find(kCompleted), std::string::npos) << run.out;
    relay.Close();
    ASSERT_TRUE(device.End(false, kRunMs));

    const Bytes received = relay.ToDevice();
    // The size is compared separately so that a failure shows two numbers. The contents go through
    // EXPECT_TRUE, which keeps gtest from printing whole byte vectors.
    EXPECT_EQ(received.size(), localFrames.size());
    EXPECT_TRUE(received == localFrames) << "the device received other bytes than in a local run";
    const Bytes sent = relay.FromDevice();
    // Only the case with extra device arguments puts 0xFF in front of its replies. The count
    // proves that the comparison below really covers doubled bytes, and would not pass merely
    // because none occurred.
    if (!c.deviceArgs.empty()) {
        EXPECT_GT(std::count(sent.begin(), sent.end(), 0xFF), 250) << "no 0xFF to un-double";
    }
    EXPECT_TRUE(ReceivedInTrace(run.err) == sent)
        << "the updater received " << ReceivedInTrace(run.err).size() << " bytes, the device sent " << sent.size();
    EXPECT_NE(run.err.find("RX rfc2217: connected to 127.0.0.1:" + std::to_string(server.Port(0))), std::string::npos);
    const std::string record = ReadFileText(log);
    // For a remote port both fields carry the URL as it was given on the command line.
    EXPECT_NE(record.find("\"port\":\"" + server.Url(0) + "\",\"tty\":\"" + server.Url(0) + "\""), std::string::npos)
        << record;
    const std::string flash = device.Flash();
    EXPECT_TRUE(flash == ExportedImage(c.model)) << "the device's flash differs from the image";
    std::printf("[ info     ] %s through ser2net at the line rate: %.1f s\n", c.model, seconds);
}

// gtest allows no hyphen in a test name, so the model's third letter picks a fixed one: 'S' gives
// ZKS310, anything else ZKM420. A further model needs its own branch, or its name would clash with
// ZKM420.
INSTANTIATE_TEST_SUITE_P(LineRate, Rfc2217Models,
                         ::testing::Values(ModelCase{"ZKS-310", {}},
                                           ModelCase{"ZKM-420", {"--unexpected-reply-first", "0xFF"}}),
                         [](const auto& info) { return std::string(info.param.model[2] == 'S' ? "ZKS310" : "ZKM420"); });

TEST_F(Rfc2217ProcessTest, BenchOfTwoRemoteAndTwoLocalDevices)
{
    std::vector<DevsimProcess> devices;
    // Room for all four up front, so that adding a device never relocates those already running.
    devices.reserve(4);
    for (const char* name : {"remote1", "local1", "remote2", "local2"}) {
        devices.push_back(Device(name, {"--no-line-rate"}));
        ASSERT_FALSE(devices.back().Path().empty());
    }
    // ser2net's own defaults here (it holds replies back a little): it works all the same.
    Ser2netServer server(dir_, {devices[0].Path(), devices[2].Path()}, {});
    ASSERT_EQ(server.Error(), "");
    // The server numbers its ports by its own list: 0 is devices[0] and 1 is devices[2].
    // Interleaved like this, ports[i] belongs to devices[i].
    const std::vector<std::string> ports = {server.Url(0), devices[1].Path(), server.Url(1), devices[3].Path()};
    const fs::path log = dir_ / "bench.jsonl";
    const RunResult run = Flash({"--model", "ZKS-310", "--port", ports[0], "--port", ports[1], "--port", ports[2],
                                 "--port", ports[3], "--log", log.string(), "--json"});
    EXPECT_EQ(run.exitCode, kExitSuccess) << run.out << run.err;
    // One search string covers the counts and the order of the keys, so reordering the summary's
    // fields fails here too.
    EXPECT_NE(run.out.find("\"event\":\"summary\",\"exitCode\":0,\"succeeded\":4,\"failed\":0"), std::string::npos)
        << run.out;
    const std::string records = ReadFileText(log);
    for (const std::string& port : ports) {
        EXPECT_NE(records.find("\"port\":\"" + port + "\""), std::string::npos) << port;
    }
    const std::string image = ExportedImage("ZKS-310");
    for (DevsimProcess& device : devices) {
        ASSERT_TRUE(device.End(false, kRunMs));
        EXPECT_TRUE(device.Flash() == image) << "a device's flash differs from the image";
    }
}

// `text` is looked for in standard output. An `exitCode` of success also makes the test compare
// the device's flash with the image.
struct FaultCase {
    const char* name;
    std::vector<std::string> deviceArgs;
    int exitCode;
    const char* text;
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217Faults : public Rfc2217ProcessTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(Rfc2217Faults, EndAsOnALocalLine)
{
    const FaultCase& c = GetParam();
    DevsimProcess device = Device("sim", c.deviceArgs);
    ASSERT_FALSE(device.Path().empty());
    Ser2netServer server(dir_, {device.Path()});
    ASSERT_EQ(server.Error(), "");
    const RunResult run = Flash({"--model", "ZKS-310", "--port", server.Url(0)});
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find(c.text), std::string::npos) << run.out;
    ASSERT_TRUE(device.End(false, kRunMs));
    // After a refused erase or a silent device the flash is not expected to hold the image, so it
    // is compared only when the run should succeed.
    if (c.exitCode == kExitSuccess) {
        EXPECT_TRUE(device.Flash() == ExportedImage("ZKS-310"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Device, Rfc2217Faults,
    ::testing::Values(FaultCase{"RefusedErase", {"--no-line-rate", "--refuse", "erase"}, kExitRefused,
                                "Error: Request refused"},
                      FaultCase{"SilentDevice", {"--no-line-rate", "--silent-after", "3"}, kExitTimeout,
                                "Error: Timeout"},
                      // 300 ms inside the 5 s limit of a flash block.
                      FaultCase{"LateReplyWithinTheLimit", {"--no-line-rate", "--delay-reply", "4700@flash-block:2"},
                                kExitSuccess, kCompleted}),
    [](const auto& info) { return std::string(info.param.name); });

// The run is not a success, the record and the trace say what happened, and
// it ends within a block's time limit.
TEST_F(Rfc2217ProcessTest, ServerKilledMidRunIsATimeoutNeverASuccess)
{
    DevsimProcess device = Device("sim", {}, /*once=*/false);  // line rate: time to kill it mid-run
    ASSERT_FALSE(device.Path().empty());
    Ser2netServer server(dir_, {device.Path()});
    ASSERT_EQ(server.Error(), "");
    const fs::path log = dir_ / "runs.jsonl";
    ChildProcess flash({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", server.Url(0), "--log", log.string(),
                        "--trace"},
                       {"NORVANE_EXTRA_PORTS="});
    ASSERT_TRUE(flash.WaitForStdout("Programming ... 20%", kRunMs)) << flash.Stdout();
    const auto killed = std::chrono::steady_clock::now();
    server.Stop(SIGKILL);
    ASSERT_TRUE(flash.Wait(kRunMs));
    EXPECT_LT(std::chrono::steady_clock::now() - killed, std::chrono::seconds(7));
    EXPECT_EQ(flash.ExitCode(), kExitTimeout) << flash.Stdout();
    EXPECT_EQ(flash.Stdout().find(kCompleted), std::string::npos);
    EXPECT_NE(flash.Stdout().find("Error: Timeout"), std::string::npos) << flash.Stdout();
    EXPECT_NE(flash.Stderr().find("RX rfc2217: the server closed the connection"), std::string::npos);
    // The close is seen while a reply is awaited (no detail) or when the
    // next block is written (the write error as the detail): both are the
    // line gone, and a slow machine sees either.
    const std::string record = ReadFileText(log);
    const std::string waiting = "\"outcome\":\"timeout\",\"status\":\"Error: Timeout\",\"detail\":null,\"exitCode\":6";
    const std::string writing = "\"outcome\":\"timeout\",\"status\":\"Error: Timeout\","
                                "\"detail\":\"RS-Port write error - Check cabling\",\"exitCode\":6";
    EXPECT_TRUE(record.find(waiting) != std::string::npos || record.find(writing) != std::string::npos) << record;
    device.End(true, kRunMs);
}

// `kind` selects the set-up in the test body. `portFailure` is expected in the JSON on standard
// output, `explanation` in the message on standard error.
struct RefusedConnectionCase {
    const char* name;
    int kind;  // 0: nothing listens, 1: a plain TCP listener, 2: another client holds the port
    const char* portFailure;
    const char* explanation;
};

void PrintTo(const RefusedConnectionCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217NoLine : public Rfc2217ProcessTest, public ::testing::WithParamInterface<RefusedConnectionCase> {};

// No run starts: exit code 4, "Could not open port", and the reason with
// host and port named.
TEST_P(Rfc2217NoLine, IsAPortErrorThatNamesTheServer)
{
    const RefusedConnectionCase& c = GetParam();
    std::string url;
    std::string endpoint;
    test::SilentLoopbackListener listener;
    // Pointers, because only kind 2 starts these processes. Declared in this order, the server is
    // destroyed before the device whose terminal it uses.
    std::unique_ptr<DevsimProcess> device;
    std::unique_ptr<Ser2netServer> server;
    int holder = -1;
    if (c.kind == 0) {
        const uint16_t port = test::FreeLoopbackPort();
        url = "rfc2217://127.0.0.1:" + std::to_string(port);
    } else if (c.kind == 1) {
        url = listener.Url();
    } else {
        device = std::make_unique<DevsimProcess>(dir_, std::vector<std::string>{"--no-line-rate"},
                                                 DevsimProcess::Options{.name = "sim", .once = false});
        server = std::make_unique<Ser2netServer>(dir_, std::vector<std::string>{device->Path()});
        ASSERT_EQ(server->Error(), "");
        url = server->Url(0);
        // A bare TCP connection is enough to occupy the port, with no Telnet exchange. It is
        // established before the updater starts, so it is ahead in the server's accept queue and
        // the updater is the second client.
        holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(server->Port(0));
        ASSERT_EQ(connect(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    endpoint = url.substr(std::string("rfc2217://").size());
    const RunResult run = Flash({"--model", "ZKS-310", "--port", url, "--json"});
    // Closed only after the run, since an earlier close would free the port and let the updater
    // in. The descriptor stays -1 for the other kinds.
    if (holder >= 0) close(holder);
    EXPECT_EQ(run.exitCode, kExitPort) << run.out << run.err;
    EXPECT_NE(run.out.find("\"status\":\"Error: Could not open port\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(std::string("\"portFailure\":\"") + c.portFailure + "\""), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Port " + url + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(c.explanation), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(endpoint), std::string::npos) << run.err;
    if (device) device->End(true, kRunMs);
}

// The first string of each case becomes part of the test's name, so it may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217NoLine,
    ::testing::Values(RefusedConnectionCase{"ConnectionRefused", 0, "unreachable", "could not connect to"},
                      RefusedConnectionCase{"PlainTcpListener", 1, "not-a-serial-port", "does not speak RFC 2217"},
                      RefusedConnectionCase{"PortHeldByAnotherClient", 2, "busy", "another client is connected"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace norvane
