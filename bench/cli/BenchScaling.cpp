// norvane_bench_scaling [DEVICES] [ROUNDS]
//
// Programs one simulated device alone, then DEVICES (default 4) at once, each
// a norvane-devsim process at 115200 baud line rate, with norvane-flash as a
// child process, ROUNDS times (default 1). Prints per round the wall time of
// each run, the ratio of the bench run to the single run, and the CPU time
// norvane-flash used (user + system, from wait4) as a share of one core over
// its wall time. The simulators' own CPU is not counted.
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
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Simulator {
    pid_t pid = -1;
    std::string path;
};

pid_t Spawn(const std::vector<std::string>& args, int stdoutFd)
{
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

bool StartSimulator(Simulator& sim)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    sim.pid = Spawn({NORVANE_DEVSIM_BIN, "--model", "ZKS-310", "--once"}, pipeFds[1]);
    close(pipeFds[1]);
    // Its first line is the pseudo-terminal's path.
    char c;
    while (sim.pid > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') sim.path += c;
    close(pipeFds[0]);
    return sim.pid > 0 && !sim.path.empty();
}

struct RunFigures {
    bool ok = false;
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

RunFigures ProgramDevices(int count)
{
    RunFigures figures;
    std::vector<Simulator> sims(static_cast<size_t>(count));
    std::vector<std::string> args = {NORVANE_FLASH_BIN, "--model", "ZKS-310", "--quiet"};
    for (Simulator& sim : sims) {
        if (!StartSimulator(sim)) {
            std::fprintf(stderr, "could not start norvane-devsim\n");
            return figures;
        }
        args.push_back("--port");
        args.push_back(sim.path);
    }
    const int devNull = open("/dev/null", O_WRONLY);
    const auto start = std::chrono::steady_clock::now();
    const pid_t flash = Spawn(args, devNull);
    int status = 0;
    rusage usage = {};
    const bool waited = flash > 0 && wait4(flash, &status, 0, &usage) == flash;
    const auto end = std::chrono::steady_clock::now();
    close(devNull);
    for (Simulator& sim : sims) {
        kill(sim.pid, SIGTERM);
        waitpid(sim.pid, nullptr, 0);
    }
    figures.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!figures.ok) std::fprintf(stderr, "norvane-flash failed (status %d)\n", status);
    figures.wallSeconds = std::chrono::duration<double>(end - start).count();
    figures.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    const int devices = argc > 1 ? std::max(2, std::atoi(argv[1])) : 4;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    std::printf("%d device(s) at once against 1 alone, each a norvane-devsim at 115200 baud line rate\n", devices);
    std::printf("round  one: wall  cpu    %d: wall  cpu    wall ratio  cpu of one core (%d)\n", devices, devices);
    bool allOk = true;
    std::vector<double> ratios;
    for (int round = 1; round <= rounds; ++round) {
        const RunFigures one = ProgramDevices(1);
        const RunFigures many = ProgramDevices(devices);
        allOk = allOk && one.ok && many.ok;
        const double ratio = many.wallSeconds / one.wallSeconds;
        ratios.push_back(ratio);
        std::printf("%5d  %8.2f s %5.2f s  %6.2f s %5.2f s  %9.3fx  %14.1f %%\n", round, one.wallSeconds,
                    one.cpuSeconds, many.wallSeconds, many.cpuSeconds, ratio,
                    100.0 * many.cpuSeconds / many.wallSeconds);
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("median wall ratio %.3fx over %d round(s)%s\n", ratios[ratios.size() / 2], rounds,
                allOk ? "" : " (some runs FAILED)");
    return allOk ? 0 : 1;
}
