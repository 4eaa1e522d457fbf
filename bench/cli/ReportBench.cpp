// norvane_bench_report [RECORDS...]      (default: 1000000 10000000)
//
// norvane-flash --report over a run log of RECORDS records. The records are
// made from a real one: the benchmark programs one simulated device
// (PtySimulator, in this process, without line-rate timing) with
// norvane-flash --log, then writes that record again and again with the
// members a floor varies changed: 4 hosts, 32 slots labelled A1..D8 on their
// USB places, 3 lots, a few percent of refusals and time-outs (one slot ten
// times as many), durations around the real one, a run every few seconds.
// Then norvane-flash --report (and --report --json) runs as a child process
// pinned to one CPU: the wall time, the CPU time (user + system) and the peak
// resident memory (wait4's ru_maxrss) per size, and the time per million
// records to show how it grows.
//
// With NORVANE_BENCH_DATABASE=postgresql://... (a database holding
// packaging/postgresql/norvane-records.sql, emptied by the benchmark), the
// sizes up to 1000000 are also filed into it (psql \copy into
// norvane_intake, not timed) and reported from it: --report postgresql://...
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "devsim/PtySimulator.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

extern char** environ;

namespace {

struct Figures {
    bool ok = false;
    double wallS = 0;
    double cpuS = 0;
    long maxRssKb = 0;
};

// Runs argv with stdout to `out`, pinned to CPU `cpu`.
Figures Run(const std::vector<std::string>& args, const fs::path& out, int cpu)
{
    Figures figures;
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const auto started = SteadyClock::now();
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return figures;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(pid, sizeof set, &set);  // before it has read much: it starts with its arguments
    int status = 0;
    rusage usage {};
    wait4(pid, &status, 0, &usage);
    figures.wallS = std::chrono::duration<double>(SteadyClock::now() - started).count();
    figures.cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    figures.maxRssKb = usage.ru_maxrss;
    figures.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return figures;
}

std::string RealRecord(const fs::path& dir)
{
    norvane::SimConfig config;
    config.lineRate = false;
    norvane::PtySimulator sim(config);
    sim.Start();
    const fs::path log = dir / "real.jsonl";
    const Figures run = Run({NORVANE_FLASH_BIN, "--model", "ZKS-310", "--port", sim.SlavePath(), "--log", log.string(),
                             "--lot", "L-2027-001", "--quiet"},
                            dir / "flash.out", 0);
    sim.Stop();
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    if (!run.ok || line.empty()) std::fprintf(stderr, "the real run did not leave a record\n");
    return line;
}

// The record with member `key` given `value` (JSON text). The record is flat
// and its strings hold no ",\"" (a port path, a status text).
std::string WithMember(const std::string& record, const std::string& key, const std::string& value)
{
    const std::string name = "\"" + key + "\":";
    const size_t at = record.find(name);
    if (at == std::string::npos) return record;
    const size_t from = at + name.size();
    size_t to = record.find(",\"", from);
    if (to == std::string::npos) to = record.size() - 1;
    return record.substr(0, from) + value + record.substr(to);
}

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string UtcText(int64_t ms)
{
    const time_t seconds = static_cast<time_t>(ms / 1000);
    tm parts {};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900, parts.tm_mon + 1,
                  parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<int>(ms % 1000));
    return text;
}

void WriteLog(const std::string& real, const fs::path& path, uint64_t records)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const int64_t startMs = 1830297600000;  // 2028-01-01
    std::string line;
    for (uint64_t i = 0; i < records; ++i) {
        const unsigned slot = static_cast<unsigned>(next() % 32);
        const unsigned host = static_cast<unsigned>(next() % 4);
        const unsigned roll = static_cast<unsigned>(next() % 1000);
        const bool worn = slot == 13;  // a worn pogo pin
        const bool refused = roll < (worn ? 200u : 20u);
        const bool timeout = !refused && roll < (worn ? 300u : 30u);
        const int64_t duration = 18000 + static_cast<int64_t>(next() % 6000);
        const int64_t end = startMs + static_cast<int64_t>(i) * 3000 + static_cast<int64_t>(next() % 1000);
        const std::string label = std::string(1, static_cast<char>('A' + slot / 8)) + std::to_string(slot % 8 + 1);
        line = WithMember(real, "slot", std::to_string(slot % 8 + 1));
        line = WithMember(line, "slot_label", Quote(label));
        line = WithMember(line, "physical_path", Quote("pci-0000:00:14.0-usb-0:" + std::to_string(slot / 8 + 1) + "." +
                                                      std::to_string(slot % 8 + 1) + ":1.0"));
        line = WithMember(line, "host", Quote("station-" + std::to_string(host + 1)));
        line = WithMember(line, "start", Quote(UtcText(end - duration)));
        line = WithMember(line, "end", Quote(UtcText(end)));
        line = WithMember(line, "durationMs", std::to_string(duration));
        char id[40];  // each its own event (a database keeps one row per event_id)
        std::snprintf(id, sizeof id, "\"%08llx-0000-4000-8000-%012llx\"", static_cast<unsigned long long>(i >> 32),
                      static_cast<unsigned long long>(i & 0xffffffffffffull));
        line = WithMember(line, "event_id", id);
        line = WithMember(line, "lot", Quote("L-2028-00" + std::to_string(i * 3 / records + 1)));
        if (refused || timeout) {
            line = WithMember(line, "outcome", Quote(refused ? "refused" : "timeout"));
            line = WithMember(line, "resultCode", refused ? "7" : "6");
            line = WithMember(line, "exitCode", refused ? "5" : "6");
            line = WithMember(line, "detail", refused ? Quote("FlashWrite failed at Segment 1, Write Offset $1f4") : "null");
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
    }
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<uint64_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {1000000, 10000000};
    const fs::path dir = fs::temp_directory_path() / ("norvane-report-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string real = RealRecord(dir);
    if (real.empty()) return 1;
    std::printf("real record (%zu bytes): %s\n\n", real.size(), real.c_str());
    std::printf("%10s %10s %9s %9s %9s %12s %10s\n", "records", "file MB", "wall s", "cpu s", "peak MB", "s per 1M",
                "--json s");
    int failures = 0;
    for (uint64_t size : sizes) {
        const fs::path log = dir / "runs.jsonl";
        WriteLog(real, log, size);
        const Figures text = Run({NORVANE_FLASH_BIN, "--report", log.string(), "--by", "host"}, dir / "report.txt", 0);
        const Figures json = Run({NORVANE_FLASH_BIN, "--report", log.string(), "--json"}, dir / "report.json", 0);
        failures += text.ok && json.ok ? 0 : 1;
        const char* database = std::getenv("NORVANE_BENCH_DATABASE");
        if (database != nullptr && size <= 1000000) {
            const std::string copy = "\\copy norvane_intake (line) FROM '" + log.string() +
                                     "' WITH (FORMAT csv, QUOTE E'\\x01', DELIMITER E'\\x02')";
            const auto loadStart = SteadyClock::now();
            const Figures load = Run({"/usr/bin/psql", "-q", "-v", "ON_ERROR_STOP=1", database, "-c",
                                      "TRUNCATE norvane_runs, norvane_rejected", "-c", copy, "-c", "ANALYZE norvane_runs"},
                                     dir / "psql.out", 1);
            const double loadS = std::chrono::duration<double>(SteadyClock::now() - loadStart).count();
            const Figures fromDb = Run({NORVANE_FLASH_BIN, "--report", database, "--by", "host"}, dir / "db.txt", 0);
            std::printf("%10s from PostgreSQL: %.2f s wall, %.2f s CPU in norvane-flash, %.1f MB peak (filing took %.0f s)%s\n",
                        "", fromDb.wallS, fromDb.cpuS, static_cast<double>(fromDb.maxRssKb) / 1024.0, loadS,
                        load.ok && fromDb.ok ? "" : "  (failed)");
            failures += load.ok && fromDb.ok ? 0 : 1;
        }
        std::printf("%10llu %10.0f %9.2f %9.2f %9.1f %12.2f %10.2f%s\n", static_cast<unsigned long long>(size),
                    static_cast<double>(fs::file_size(log)) / 1e6, text.wallS, text.cpuS,
                    static_cast<double>(text.maxRssKb) / 1024.0, text.wallS * 1e6 / static_cast<double>(size),
                    json.wallS, text.ok && json.ok ? "" : "  (failed)");
        std::fflush(stdout);
        fs::remove(log);
    }
    std::ifstream in(dir / "report.txt");
    std::printf("\nThe last report:\n%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
