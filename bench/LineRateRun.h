#pragma once

// What the line-rate benchmarks share: the simulated device with line-rate
// timing and no processing time, the measures of a run (the calling thread's
// CPU time and waits, the machine's load) and the median of a series.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "update/UpdateJob.h"

namespace norvane::bench {

inline constexpr double kLineBytesPerSecond = 11520.0;  // 115200 baud, ten bits a byte

inline const char* ModelName(int deviceIndex)
{
    return deviceIndex == kDeviceIndexZKS310 ? "ZKS-310" : "ZKM-420";
}

// The device at the line rate taking no processing time: a run's lower
// bound is then the wire alone.
inline SimConfig LineRateConfig(int deviceIndex)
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

inline double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The calling thread's voluntary context switches: its sleeps and waits.
inline long ThreadWakeUps()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The 1-minute load average, to say how busy the machine was.
inline double LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Shows nothing: the job's returned outcome is what counts.
class QuietSink final : public UpdateStatusSink {
public:
    void Phase(UpdatePhase) override {}
    void Settled(const UpdateOutcome&) override {}
};

// One update job on a thread of its own, as the window's worker runs it,
// measured on that thread.
struct JobRun {
    double wallSeconds = 0;
    double threadCpuSeconds = 0;
    long wakeUps = 0;
    bool success = false;
};

inline JobRun RunJobOnWorker(int deviceIndex, const std::string& port)
{
    JobRun run;
    QuietSink sink;
    UpdateRequest request;
    request.deviceIndex = deviceIndex;
    request.portPath = port;
    std::thread worker([&] {
        const double cpu0 = ThreadCpuSeconds();
        const long wakeUps0 = ThreadWakeUps();
        const auto start = std::chrono::steady_clock::now();
        run.success = RunUpdate(request, sink).kind == UpdateOutcomeKind::Success;
        run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        run.threadCpuSeconds = ThreadCpuSeconds() - cpu0;
        run.wakeUps = ThreadWakeUps() - wakeUps0;
    });
    worker.join();
    return run;
}

}  // namespace norvane::bench
