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
// A third, for scale: a plain client that writes the frames the engine wrote
// and blocks in read() for each reply, with nothing else to do. What the
// simulator and the machine add to every exchange (thread wake-ups through
// the pseudo-terminal) it pays too, so engine wall / client wall is what the
// engine itself adds.
//
//   norvane_protocol_bench [runs]     (default 5; medians are reported)
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/LineRateRun.h"
#include "update/UpdateJob.h"
#include "devsim/PtySimulator.h"
#include "devsim/SimConfig.h"
#include "firmware/FirmwareCatalogue.h"
#include "firmware/FirmwarePackage.h"
#include "firmware/SBF_Wrapper.h"
#include "protocol/KT_Comm.h"
#include "protocol/ProtocolConstants.h"
#include "serial/USerIO.h"

namespace {

using namespace norvane;
using namespace norvane::bench;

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

struct Sample {
    double wall = 0;
    double lowerBound = 0;
    double threadCpu = 0;
    long wakeUps = 0;  // the thread's voluntary context switches: its sleeps and waits
    bool success = false;
};

// The simulator's side of a run: lower bound from the bytes that went over the line.
void Finish(PtySimulator& sim, Sample& sample, double pausesSeconds)
{
    sim.WaitForRunEnd(kRunEndWaitMs);
    const SimSummary summary = sim.Summary();
    sim.Stop();
    const double lineBytes = static_cast<double>(summary.bytesReceived + summary.bytesSent);
    sample.lowerBound = lineBytes / kLineBytesPerSecond + pausesSeconds;
}

// What the engine did on the line, in order: each write, and each reply
// frame it took (a read of a whole frame), with the time since the start.
struct LineEvent {
    bool isWrite = false;
    std::vector<uint8_t> bytes;  // a write's bytes
    uint32_t replyBytes = 0;     // a reply's length
    double atSeconds = 0;
};

// The engine's real port, with every write and every reply taken noted.
class RecordingLine final : public SerialLine {
public:
    RecordingLine(const std::string& path, std::vector<LineEvent>& events) : port_(path), events_(events) {}
    int32_t Write(const uint8_t* bytes, int32_t length) override
    {
        events_.push_back({true, std::vector<uint8_t>(bytes, bytes + length), 0, Now()});
        return port_.Write(bytes, length);
    }
    uint32_t Available() override { return port_.Available(); }
    uint8_t Peek(int32_t offset) override { return port_.Peek(offset); }
    int32_t Read(uint8_t* dest, uint32_t length) override
    {
        const int32_t got = port_.Read(dest, length);
        if (got >= 2) {
            events_.push_back({false, {}, static_cast<uint32_t>(got), Now()});
        }
        return got;
    }
    void WaitForInput(uint32_t timeoutMs, uint32_t bytesWanted) override
    {
        port_.WaitForInput(timeoutMs, bytesWanted);
    }

private:
    double Now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    USerIO port_;
    std::vector<LineEvent>& events_;
    const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

Sample RunEngine(int deviceIndex, const SBF_Wrapper& flash, const SBF_Wrapper& loader,
                 std::vector<LineEvent>& events)
{
    PtySimulator sim(LineRateConfig(deviceIndex));
    sim.Start();

    Sample sample;
    uint32_t result = 0;
    events.clear();
    const double cpu0 = ThreadCpuSeconds();
    const long wakeUps0 = ThreadWakeUps();
    const auto start = std::chrono::steady_clock::now();
    {
        KT_Comm engine(std::make_unique<RecordingLine>(sim.SlavePath(), events), SystemClock());
        engine.ProgramDevice(flash, loader, [&](uint32_t code) { result = code; });
    }
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.threadCpu = ThreadCpuSeconds() - cpu0;
    sample.wakeUps = ThreadWakeUps() - wakeUps0;
    sample.success = result == kResultSuccess;
    Finish(sim, sample, kEnginePausesSeconds);
    return sample;
}

// The plain client: the engine's writes again, a blocking read for each reply,
// and the engine's fixed pauses (the gaps of a tenth of a second or more).
Sample RunPlainClient(int deviceIndex, const std::vector<LineEvent>& events)
{
    PtySimulator sim(LineRateConfig(deviceIndex));
    sim.Start();
    Sample sample;
    const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (fd < 0 || tcgetattr(fd, &settings) != 0) {
        throw std::runtime_error("plain client: cannot open " + sim.SlavePath());
    }
    cfmakeraw(&settings);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &settings);
    const double cpu0 = ThreadCpuSeconds();
    const long wakeUps0 = ThreadWakeUps();
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    double lastAt = 0;
    for (const LineEvent& event : events) {
        if (event.isWrite) {
            const double gap = event.atSeconds - lastAt;
            if (gap >= 0.1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(gap * 10 + 0.5) * 100));
            }
            size_t done = 0;
            while (ok && done < event.bytes.size()) {
                const ssize_t n = ::write(fd, event.bytes.data() + done, event.bytes.size() - done);
                ok = n > 0;
                done += n > 0 ? static_cast<size_t>(n) : 0;
            }
        } else {
            uint8_t reply[256];
            uint32_t got = 0;
            while (ok && got < event.replyBytes) {
                const ssize_t n = ::read(fd, reply + got, event.replyBytes - got);
                ok = n > 0;
                got += n > 0 ? static_cast<uint32_t>(n) : 0;
            }
        }
        lastAt = event.atSeconds;
    }
    sample.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    sample.threadCpu = ThreadCpuSeconds() - cpu0;
    sample.wakeUps = ThreadWakeUps() - wakeUps0;
    ::close(fd);
    sample.success = ok && !events.empty();
    Finish(sim, sample, kEnginePausesSeconds);
    return sample;
}

// The update job on a worker thread, its CPU time read on that thread.
Sample RunJob(int deviceIndex)
{
    PtySimulator sim(LineRateConfig(deviceIndex));
    sim.Start();

    const JobRun run = RunJobOnWorker(deviceIndex, sim.SlavePath());
    Sample sample;
    sample.wall = run.wallSeconds;
    sample.threadCpu = run.threadCpuSeconds;
    sample.wakeUps = run.wakeUps;
    sample.success = run.success;
    Finish(sim, sample, kJobPausesSeconds);
    return sample;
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
                "wake-ups %ld  load %.2f\n",
                what, model, s.success ? "ok    " : "FAILED", s.wall, s.lowerBound, s.wall / s.lowerBound,
                s.threadCpu, 100.0 * s.threadCpu / s.wall, s.wakeUps, LoadAverage());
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
            Series plain;
            std::vector<double> overPlain;
            std::vector<LineEvent> events;
            for (int i = 0; i < runs; ++i) {
                const Sample e = RunEngine(device, *flash.wrapper, *loader.wrapper, events);
                PrintRun("engine", ModelName(device), e);
                engine.Add(e);
                const Sample p = RunPlainClient(device, events);
                PrintRun("plain", ModelName(device), p);
                plain.Add(p);
                overPlain.push_back(e.wall / p.wall);
                const Sample j = RunJob(device);
                PrintRun("job", ModelName(device), j);
                job.Add(j);
            }
            PrintSeries("engine", ModelName(device), engine, runs);
            PrintSeries("job", ModelName(device), job, runs);
            PrintSeries("plain", ModelName(device), plain, runs);
            std::printf("engine %s  wall / plain client wall of the same round: median %.4f (range %.4f..%.4f)\n",
                        ModelName(device), Median(overPlain),
                        *std::min_element(overPlain.begin(), overPlain.end()),
                        *std::max_element(overPlain.begin(), overPlain.end()));
            allGood = allGood && engine.failures == 0 && job.failures == 0 && plain.failures == 0;
        }
        std::printf("Load average at end: %.2f\n", LoadAverage());
        return allGood ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 2;
    }
}
