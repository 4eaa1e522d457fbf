// A full ZKS-310 programming run against the simulated device with line-rate
// emulation on: wall time against the line's lower bound, and the CPU time of
// the thread that runs the engine (it busy-polls by design).
//
//   norvane_protocol_bench [runs]     (default 5)
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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
constexpr double kFixedPausesSeconds = (kPauseAfterResetMs + kPauseBeforeEraseMs) / 1000.0;
constexpr int kDefaultRuns = 5;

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

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Sample {
    double wall = 0;
    double lowerBound = 0;
    double engineCpu = 0;
    double processCpu = 0;
    double deviceProcessing = 0;
    uint32_t result = 0;
};

Sample RunOnce(const SBF_Wrapper& flash, const SBF_Wrapper& loader)
{
    SimConfig config;
    config.model = "ZKS-310";
    config.lineRate = true;
    PtySimulator sim(config);
    sim.Start();

    Sample sample;
    const double cpu0 = ThreadCpuSeconds();
    const double proc0 = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    {
        KT_Comm engine(sim.SlavePath());
        engine.ProgramDevice(flash, loader, [&](uint32_t code) { sample.result = code; });
    }
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.engineCpu = ThreadCpuSeconds() - cpu0;
    sample.processCpu = ProcessCpuSeconds() - proc0;
    sim.WaitForRunEnd(5000);
    const SimSummary summary = sim.Summary();
    sim.Stop();
    const double lineBytes = static_cast<double>(summary.bytesReceived + summary.bytesSent);
    sample.lowerBound = lineBytes / kLineBytesPerSecond + kFixedPausesSeconds;
    sample.deviceProcessing = static_cast<double>(summary.processingMs) / 1000.0;
    std::printf("run: result %u  wall %.3f s  lower bound %.3f s (%llu bytes to the device, %llu back)  "
                "device processing %.3f s  engine thread CPU %.3f s  process CPU %.3f s\n",
                sample.result, sample.wall, sample.lowerBound,
                static_cast<unsigned long long>(summary.bytesReceived),
                static_cast<unsigned long long>(summary.bytesSent), sample.deviceProcessing, sample.engineCpu,
                sample.processCpu);
    return sample;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRuns;
    try {
        const Loaded loader = Load(kLoaderEntryIndex);
        const Loaded flash = Load(kDeviceIndexZKS310);
        std::vector<double> wall, bound, cpu, proc, processing;
        int failures = 0;
        for (int i = 0; i < runs; ++i) {
            const Sample s = RunOnce(*flash.wrapper, *loader.wrapper);
            failures += s.result != kResultSuccess;
            wall.push_back(s.wall);
            bound.push_back(s.lowerBound);
            cpu.push_back(s.engineCpu);
            proc.push_back(s.processCpu);
            processing.push_back(s.deviceProcessing);
        }
        const double w = Median(wall);
        const double b = Median(bound);
        const double c = Median(cpu);
        std::printf("\nZKS-310 full run, line-rate emulation on, median of %d runs (%d failed):\n", runs, failures);
        std::printf("  wall time               %.3f s\n", w);
        std::printf("  lower bound             %.3f s (all bytes at %.0f bytes/s + %.1f s of fixed pauses)\n", b,
                    kLineBytesPerSecond, kFixedPausesSeconds);
        std::printf("  wall / lower bound      %.3f\n", w / b);
        std::printf("  device processing       %.3f s (emulated, not in the lower bound)\n", Median(processing));
        std::printf("  engine thread CPU       %.3f s (%.0f%% of wall)\n", c, 100.0 * c / w);
        std::printf("  whole process CPU       %.3f s (engine + simulator thread)\n", Median(proc));
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 2;
    }
}
