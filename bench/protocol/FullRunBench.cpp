// Full programming runs against the simulated device with line-rate emulation
// on, for both models: wall time against the line's lower bound, and the CPU
// time of the thread that runs the engine as a share of the wall time. The
// device's processing times are set to 0, so the bound is the wire alone (plus
// the fixed pauses) and the ratio shows only what the updater adds to it.
//
// Two ways of running: the engine alone (KT_Comm::ProgramDevice on the
// calling thread), and the whole update job on a thread of its own, as the
// window's worker runs it (unpacking, the step pauses, the engine).
//
//   norvane_protocol_bench [runs]     (default 5; medians are reported)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "update/UpdateJob.h"
#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"

namespace {

using namespace norvane;

constexpr double kLineBytesPerSecond = 11520.0;  // 115200 baud, ten bits a byte
constexpr double kEnginePausesSeconds = (kPauseAfterResetMs + kPauseBeforeEraseMs) / 1000.0;
// The update job adds its two 50 ms pauses between the steps.
constexpr double kJobPausesSeconds = kEnginePausesSeconds + 2 * 0.050;
constexpr int kDefaultRuns = 5;
constexpr uint32_t kRunEndWaitMs = 5000;

struct Loaded {
    FirmwareImage image;
    std::unique_ptr<SBF_Wrapper> wrapper;
};

Loaded Load(int entryIndex)
{
    const FW_Entry& entry = BuiltInFirmware().at(static_cast<size_t>(entryIndex));
    Loaded loaded;
    loaded.image = LoadFirmwarePackage(entry.data, entry.size);
    loaded.wrapper = std::make_unique<SBF_Wrapper>(std::move(loaded.image.segments));
    return loaded;
}

double CpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The 1-minute load average, to say how busy the machine was.
double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

struct Sample {
    double wall = 0;
    double lowerBound = 0;
    double threadCpu = 0;
    bool success = false;
};

const char* ModelName(int deviceIndex) { return deviceIndex == kDeviceIndexZKS310 ? "ZKS-310" : "ZKM-420"; }

// The simulator's side of a run: lower bound from the bytes that went over the line.
void Finish(PtySimulator& sim, Sample& sample, double pausesSeconds)
{
    sim.WaitForRunEnd(kRunEndWaitMs);
    const SimSummary summary = sim.Summary();
    sim.Stop();
    const double lineBytes = static_cast<double>(summary.bytesReceived + summary.bytesSent);
    sample.lowerBound = lineBytes / kLineBytesPerSecond + pausesSeconds;
}

SimConfig BenchConfig(int deviceIndex)
{
    SimConfig config;
    config.model = ModelName(deviceIndex);
    config.lineRate = true;
    config.ramWriteMs = 0;
    config.flashBlockMs = 0;
    config.eraseMs = 0;
    config.commandMs = 0;
    return config;
}

Sample RunEngine(int deviceIndex, const SBF_Wrapper& flash, const SBF_Wrapper& loader)
{
    PtySimulator sim(BenchConfig(deviceIndex));
    sim.Start();

    Sample sample;
    uint32_t result = 0;
    const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = std::chrono::steady_clock::now();
    {
        KT_Comm engine(sim.SlavePath());
        engine.ProgramDevice(flash, loader, [&](uint32_t code) { result = code; });
    }
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    sample.success = result == kResultSuccess;
    Finish(sim, sample, kEnginePausesSeconds);
    return sample;
}

class QuietSink final : public UpdateStatusSink {
public:
    void PostStatus(const std::string&, int32_t) override {}
    void Outcome(const UpdateOutcome& outcome) override { success = outcome.kind == UpdateOutcomeKind::Success; }
    void Finished() override {}
    bool success = false;
};

// The update job on a worker thread, its CPU time read on that thread.
Sample RunJob(int deviceIndex)
{
    PtySimulator sim(BenchConfig(deviceIndex));
    sim.Start();

    Sample sample;
    QuietSink sink;
    UpdateRequest request;
    request.deviceIndex = deviceIndex;
    request.portPath = sim.SlavePath();
    std::thread worker([&] {
        const double cpu0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto start = std::chrono::steady_clock::now();
        RunUpdate(request, sink);
        sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sample.threadCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    });
    worker.join();
    sample.success = sink.success;
    Finish(sim, sample, kJobPausesSeconds);
    return sample;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Series {
    std::vector<double> ratio, cpuShare, wall, bound;
    int failures = 0;

    void Add(const Sample& s)
    {
        failures += s.success ? 0 : 1;
        ratio.push_back(s.wall / s.lowerBound);
        cpuShare.push_back(s.threadCpu / s.wall);
        wall.push_back(s.wall);
        bound.push_back(s.lowerBound);
    }
};

void PrintRun(const char* what, const char* model, const Sample& s)
{
    std::printf("  %-6s %s: %s  wall %.3f s  lower bound %.3f s  ratio %.4f  thread CPU %.3f s (%.2f%%)  "
                "load %.2f\n",
                what, model, s.success ? "ok    " : "FAILED", s.wall, s.lowerBound, s.wall / s.lowerBound,
                s.threadCpu, 100.0 * s.threadCpu / s.wall, LoadAverage());
    std::fflush(stdout);
}

void PrintSeries(const char* what, const char* model, const Series& series, int runs)
{
    std::printf("%-6s %s  median of %d (%d failed): wall %.3f s, lower bound %.3f s, wall/bound %.4f "
                "(range %.4f..%.4f), thread CPU %.2f%% of wall (range %.2f..%.2f%%)\n",
                what, model, runs, series.failures, Median(series.wall), Median(series.bound),
                Median(series.ratio), *std::min_element(series.ratio.begin(), series.ratio.end()),
                *std::max_element(series.ratio.begin(), series.ratio.end()), 100.0 * Median(series.cpuShare),
                100.0 * *std::min_element(series.cpuShare.begin(), series.cpuShare.end()),
                100.0 * *std::max_element(series.cpuShare.begin(), series.cpuShare.end()));
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    try {
        std::printf("Lower bound: every byte on the line at %.0f bytes/s both ways, plus the fixed pauses "
                    "(engine %.1f s; job %.1f s with its two step pauses). The simulated device takes no "
                    "processing time.\n",
                    kLineBytesPerSecond, kEnginePausesSeconds, kJobPausesSeconds);
        std::printf("Load average at start: %.2f\n", LoadAverage());
        const Loaded loader = Load(kLoaderEntryIndex);
        bool allGood = true;
        for (int device : {kDeviceIndexZKS310, kDeviceIndexZKM420}) {
            const Loaded flash = Load(device);
            Series engine;
            Series job;
            for (int i = 0; i < runs; ++i) {
                const Sample e = RunEngine(device, *flash.wrapper, *loader.wrapper);
                PrintRun("engine", ModelName(device), e);
                engine.Add(e);
                const Sample j = RunJob(device);
                PrintRun("job", ModelName(device), j);
                job.Add(j);
            }
            PrintSeries("engine", ModelName(device), engine, runs);
            PrintSeries("job", ModelName(device), job, runs);
            allGood = allGood && engine.failures == 0 && job.failures == 0;
        }
        std::printf("Load average at end: %.2f\n", LoadAverage());
        return allGood ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 2;
    }
}
