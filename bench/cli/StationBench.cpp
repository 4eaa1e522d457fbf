// norvane_bench_station [DEVICES] [ROUNDS]
//
// The station (norvane-flash --station as a child process) against simulated
// devices at 115200 baud line rate (PtySimulator, in this process). Per
// round: one device plugged in alone, then DEVICES (default 16) plugged in at
// once with --max-parallel DEVICES. A device is "plugged in" when its port
// appears (a link listed in NORVANE_EXTRA_PORTS is made); its first frame is
// the first byte the device receives, its end the end of its run, both on
// the device's own clock. Prints the wall time of both, their ratio, the
// station's CPU time (user + system, from wait4) as a share of one core over
// its life, and plug-in to first frame (median and worst over all devices).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "devsim/PtySimulator.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr auto kRunLimit = std::chrono::seconds(120);

double Ms(SteadyClock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

struct RoundFigures {
    bool ok = false;
    double wallMs = 0;
    double cpuShare = 0;
    std::vector<double> firstFrameMs;
};

pid_t SpawnStation(const fs::path& dir, int devices)
{
    std::string extra;
    for (int i = 1; i <= devices; ++i) {
        extra += (dir / ("slot" + std::to_string(i))).string() + "=ZKS-310 (sim " + std::to_string(i) + ");";
    }
    std::vector<std::string> env = {"NORVANE_EXTRA_PORTS=" + extra};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::string(*entry).rfind("NORVANE_EXTRA_PORTS=", 0) != 0) env.emplace_back(*entry);
    }
    const std::string log = (dir / "runs.jsonl").string();
    const std::string parallel = std::to_string(devices);
    std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--station", "--json",
                                     "--max-parallel", parallel, "--log", log};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (dir / "out.jsonl").c_str(), O_WRONLY | O_CREAT, 0644);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

RoundFigures RunRound(int devices)
{
    RoundFigures figures;
    const fs::path dir = fs::temp_directory_path() / ("norvane-station-bench-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<std::unique_ptr<norvane::PtySimulator>> sims;
    for (int i = 0; i < devices; ++i) {
        norvane::SimConfig config;
        config.seed = static_cast<uint64_t>(i) + 1;
        sims.push_back(std::make_unique<norvane::PtySimulator>(config));
        sims.back()->Start();
    }
    const pid_t station = SpawnStation(dir, devices);
    if (station <= 0) return figures;
    const auto started = SteadyClock::now();
    // Let the station settle into watching before anything is plugged in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto pluggedAt = SteadyClock::now();
    for (int i = 0; i < devices; ++i) {
        fs::create_symlink(sims[static_cast<size_t>(i)]->SlavePath(), dir / ("slot" + std::to_string(i + 1)));
    }
    bool all = false;
    while (!all && SteadyClock::now() - pluggedAt < kRunLimit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        all = std::all_of(sims.begin(), sims.end(), [](const auto& sim) { return sim->RunEnded(); });
    }
    SteadyClock::time_point lastEnd = pluggedAt;
    for (const auto& sim : sims) {
        const auto activity = sim->Activity();
        lastEnd = std::max(lastEnd, activity.runEnd);
        figures.firstFrameMs.push_back(Ms(activity.firstByte - pluggedAt));
    }
    kill(station, SIGINT);
    int status = 0;
    rusage usage {};
    wait4(station, &status, 0, &usage);
    const double lifeMs = Ms(SteadyClock::now() - started);
    const double cpuMs = usage.ru_utime.tv_sec * 1000.0 + usage.ru_utime.tv_usec / 1000.0 +
                         usage.ru_stime.tv_sec * 1000.0 + usage.ru_stime.tv_usec / 1000.0;
    figures.ok = all;
    figures.wallMs = Ms(lastEnd - pluggedAt);
    figures.cpuShare = cpuMs / lifeMs;
    for (auto& sim : sims) {
        if (sim->Flash().empty()) figures.ok = false;
    }
    fs::remove_all(dir);
    return figures;
}

double Median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::vector<double> firstFrames;
    bool ok = true;
    for (int round = 1; round <= rounds; ++round) {
        const RoundFigures one = RunRound(1);
        const RoundFigures many = RunRound(devices);
        ok = ok && one.ok && many.ok;
        firstFrames.insert(firstFrames.end(), one.firstFrameMs.begin(), one.firstFrameMs.end());
        firstFrames.insert(firstFrames.end(), many.firstFrameMs.begin(), many.firstFrameMs.end());
        std::printf("round %d: 1 device %.0f ms (station CPU %.1f%% of a core); %d at once %.0f ms (%.3fx), "
                    "station CPU %.1f%% of a core%s\n",
                    round, one.wallMs, one.cpuShare * 100, devices, many.wallMs,
                    one.wallMs > 0 ? many.wallMs / one.wallMs : 0.0, many.cpuShare * 100,
                    one.ok && many.ok ? "" : "  (a device did not finish)");
    }
    std::printf("plug-in to first frame: median %.0f ms, worst %.0f ms (%zu devices)\n", Median(firstFrames),
                firstFrames.empty() ? 0.0 : *std::max_element(firstFrames.begin(), firstFrames.end()),
                firstFrames.size());
    return ok ? 0 : 1;
}
