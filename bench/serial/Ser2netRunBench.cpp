// Full programming runs through a port of ser2net on loopback (Debian's
// ser2net, started here, in front of the simulated device's pseudo-terminal
// with line-rate emulation on), for both models: the update job on a thread
// of its own, as the window's worker runs it. Reported per run: wall time
// against the line's lower bound, the worker thread's CPU time as a share of
// the wall time, its voluntary context switches (its waits), and ser2net's
// own CPU time. The same job on the pseudo-terminal directly, for scale.
//
// The device's processing times are 0, so the bound is the wire alone (every
// byte at 11520 bytes/s both ways) plus the fixed pauses of the job and the
// engine; the ratio shows what the updater and the network add to it.
//
// ser2net runs with the options docs/remote-devices.md recommends (chardelay: false);
// with --ser2net-defaults, with its own defaults (it holds replies back).
//
//   norvane_rfc2217_bench [runs] [--ser2net-defaults]     (default 3 runs; medians are reported)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/LineRateRun.h"
#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "protocol/ProtocolConstants.h"
#include "tests/support/Ser2netServer.h"
#include "update/UpdateJob.h"

namespace {

using namespace norvane;
using namespace norvane::bench;

// The engine's pauses after Reset and before Erase, and the job's two step pauses.
constexpr double kPausesSeconds = (kPauseAfterResetMs + kPauseBeforeEraseMs) / 1000.0 + 2 * 0.050;
constexpr int kDefaultRuns = 3;
constexpr uint32_t kRunEndWaitMs = 5000;
constexpr double kRatioGoal = 1.05;
constexpr double kCpuShareGoal = 0.05;

// User plus system CPU seconds of a process, from /proc/PID/stat.
double ProcessCpuSeconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::atof(field.c_str());  // utime, stime
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

struct Sample {
    double wall = 0;
    double lowerBound = 0;
    double threadCpu = 0;
    double serverCpu = 0;
    long wakeUps = 0;
    bool success = false;
};

// One job on its own thread on `port`; `sim` is the device behind it.
Sample RunJob(int deviceIndex, const std::string& port, PtySimulator& sim, pid_t server)
{
    const double serverCpu0 = server > 0 ? ProcessCpuSeconds(server) : 0;
    const JobRun run = RunJobOnWorker(deviceIndex, port);
    Sample sample;
    sample.wall = run.wallSeconds;
    sample.threadCpu = run.threadCpuSeconds;
    sample.wakeUps = run.wakeUps;
    sample.success = run.success;
    sample.serverCpu = server > 0 ? ProcessCpuSeconds(server) - serverCpu0 : 0;
    sim.WaitForRunEnd(kRunEndWaitMs);
    const SimSummary summary = sim.Summary();
    sample.lowerBound = static_cast<double>(summary.bytesReceived + summary.bytesSent) / kLineBytesPerSecond +
                        kPausesSeconds;
    return sample;
}

Sample RunThroughSer2net(int deviceIndex, const std::string& dir, const std::vector<std::string>& options)
{
    PtySimulator sim(LineRateConfig(deviceIndex));
    sim.Start();
    test::Ser2netServer server(dir, {sim.SlavePath()}, options);
    if (!server.Error().empty()) throw std::runtime_error(server.Error());
    Sample sample = RunJob(deviceIndex, server.Url(0), sim, server.Pid());
    sim.Stop();
    return sample;
}

Sample RunLocal(int deviceIndex)
{
    PtySimulator sim(LineRateConfig(deviceIndex));
    sim.Start();
    Sample sample = RunJob(deviceIndex, sim.SlavePath(), sim, -1);
    sim.Stop();
    return sample;
}

void PrintRun(const char* what, const char* model, const Sample& s)
{
    std::printf("  %-8s %s: %s  wall %.3f s  lower bound %.3f s  ratio %.4f  thread CPU %.3f s (%.2f%%)  "
                "wake-ups %ld  ser2net CPU %.3f s  load %.2f\n",
                what, model, s.success ? "ok    " : "FAILED", s.wall, s.lowerBound, s.wall / s.lowerBound,
                s.threadCpu, 100.0 * s.threadCpu / s.wall, s.wakeUps, s.serverCpu, LoadAverage());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    const bool ser2netDefaults = argc > 2 && std::string(argv[2]) == "--ser2net-defaults";
    const std::vector<std::string> options =
        ser2netDefaults ? std::vector<std::string>{} : test::Ser2netServer::kRecommendedOptions;
    if (test::Ser2netServer::Program().empty()) {
        std::fprintf(stderr, "benchmark failed: ser2net is not installed (scripts/lib/deps installs it)\n");
        return 2;
    }
    char pattern[] = "/tmp/norvane-rfc2217-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 2;
    const std::string dir = pattern;
    bool allGood = true;
    try {
        std::printf("Lower bound: every byte on the line at %.0f bytes/s both ways, plus the fixed pauses (%.1f s). "
                    "The simulated device takes no processing time.\n",
                    kLineBytesPerSecond, kPausesSeconds);
        std::printf("ser2net options: %s\n", ser2netDefaults ? "its defaults" : "chardelay: false");
        std::printf("Load average at start: %.2f\n", LoadAverage());
        for (int device : {kDeviceIndexZKS310, kDeviceIndexZKM420}) {
            std::vector<double> ratio, share, serverShare, localRatio;
            int failures = 0;
            for (int i = 0; i < runs; ++i) {
                const Sample remote = RunThroughSer2net(device, dir, options);
                PrintRun("ser2net", ModelName(device), remote);
                const Sample local = RunLocal(device);
                PrintRun("local", ModelName(device), local);
                failures += (remote.success ? 0 : 1) + (local.success ? 0 : 1);
                ratio.push_back(remote.wall / remote.lowerBound);
                share.push_back(remote.threadCpu / remote.wall);
                serverShare.push_back(remote.serverCpu / remote.wall);
                localRatio.push_back(local.wall / local.lowerBound);
            }
            const double medianRatio = Median(ratio);
            const double medianShare = Median(share);
            std::printf("%s through ser2net, median of %d (%d failed): wall/bound %.4f (range %.4f..%.4f; goal "
                        "<= %.2f), worker thread CPU %.2f%% of wall (goal < %.0f%%), ser2net CPU %.2f%%; "
                        "local pty wall/bound %.4f\n",
                        ModelName(device), runs, failures, medianRatio, *std::min_element(ratio.begin(), ratio.end()),
                        *std::max_element(ratio.begin(), ratio.end()), kRatioGoal, 100.0 * medianShare,
                        100.0 * kCpuShareGoal, 100.0 * Median(serverShare), Median(localRatio));
            allGood = allGood && failures == 0 && medianRatio <= kRatioGoal && medianShare < kCpuShareGoal;
        }
        std::printf("Load average at end: %.2f\n", LoadAverage());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        allGood = false;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return allGood ? 0 : 1;
}
