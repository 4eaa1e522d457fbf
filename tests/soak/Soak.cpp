// norvane-soak: many seeded runs of norvane-flash against norvane-devsim, each
// with a random mix of device faults, each checked on its own:
//
// - exit 0 only with the device's flash equal to `norvane-flash --export-image`
//   and every command carried out;
// - a failure with the exit code its fault calls for (5 refused, 6 time-out)
//   and nothing sent after the failing command (the simulator's summary);
// - the run ends within the failing command's time limit plus a small margin
//   after that command was sent (refusals and successes: the margin alone);
// - no command is sent before the one before it was answered (the trace: the
//   bytes received since the previous command hold an accept);
// - and the whole run ends at all (a hard bound; a hung run is killed).
//
// A reply repeated some milliseconds after the first copy can put the
// updater's replies one behind its commands: then a refusal may be taken for
// the command after the refused one (one more command received is allowed),
// and a run with nothing refused may end in a time-out that says so, with
// every command sent; never in a success the flash does not bear out.
//
// A reply held back to within kEitherWayMs of its limit is counted apart:
// success and time-out are both right for it.
//
// Every run is replayable from its seed: `norvane-soak --replay SEED` runs
// that one again, and a failing run prints its seed and both command lines.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ReferenceReader.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t kEitherWayMs = 50;
constexpr int64_t kCommandLimitMs = 2000;
constexpr int64_t kFlashBlockLimitMs = 5000;
constexpr int64_t kLateSpreadMs = 300;      // a late reply is drawn from limit +- this
constexpr int64_t kDefaultMarginMs = 400;   // after a limit, or after the last reply
constexpr int64_t kHangSlackMs = 20000;     // beyond the expected end: killed as hung
constexpr uint8_t kAccepted = 0x0C;
constexpr uint8_t kRefused = 0x0B;
constexpr uint8_t kFlashWriteCode = 0x10;

const char* const kModels[] = {"ZKS-310", "ZKM-420"};

// Ctrl-C / SIGTERM: no new runs; the ones under way end, then the figures so far.
std::atomic<bool> g_stop{false};
void RequestStop(int) { g_stop = true; }

struct Settings {
    std::string flash = "build/cli/norvane-flash";
    std::string devsim = "build/devsim/norvane-devsim";
    fs::path workDir;
    uint64_t runs = 100;
    uint64_t seed = 1;
    unsigned jobs = 1;
    bool lineRate = true;
    int64_t marginMs = kDefaultMarginMs;
    std::optional<uint64_t> replay;
    bool keepAll = false;
    // Duplicate replies need a simulator that can send them; found out at start.
    bool replyTwice = false;
    bool lateDuplicate = false;  // a repeat sent some milliseconds after the first copy
    std::string replyTwiceSetting = "auto";
    std::string onlyPrimary;  // draw only this decisive fault (empty: any)
};

// What a clean run of one model looks like.
struct ModelFacts {
    std::string model;
    fs::path image;
    int ramBlocks = 0;
    int flashBlocks = 0;
    int commands = 0;
    int64_t cleanMs = 0;
};

// RefusedOutOfStep: a repeat may have put replies one behind, so the refusal
// can be taken for the command after the refused one. SuccessOrOutOfStep:
// success with the whole flash checked, or a time-out that says the replies
// were out of step; never a success that did not happen.
// NoSuccess: every command went out and the run failed, refused (5) or out
// of step (6): the last block was not accepted.
enum class Expect { Success, Refused, Timeout, Either, RefusedOutOfStep, SuccessOrOutOfStep, NoSuccess };

struct Plan {
    uint64_t seed = 0;
    const ModelFacts* facts = nullptr;
    std::vector<std::string> faults;  // simulator options
    std::string primary = "none";
    int failAt = 0;                   // 1-based command of the primary fault, 0: none
    Expect expect = Expect::Success;
    int64_t limitMs = 0;              // of the failing command
    int64_t extraMs = 0;              // time the faults add to a clean run
    // What the faults add to one of the last two flash blocks' exchanges: the
    // updater then waits twice that for a quiet line before a success.
    int64_t lastBlocksSlowerMs = 0;
};

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

struct Line {
    int64_t atMs;  // since the run started, when the soak read it
    std::string text;
};

struct RunOutcome {
    bool ok = true;
    bool either = false;
    int exitCode = -1;
    int64_t durationMs = 0;
    std::string result;  // success, refused, timeout, ...
    std::vector<std::string> problems;
};

std::string Join(const std::vector<std::string>& words)
{
    std::string text;
    for (const auto& w : words) {
        if (!text.empty()) text += ' ';
        const bool plain = w.find_first_of(" #@'\"$;&|<>()") == std::string::npos && !w.empty();
        text += plain ? w : "'" + w + "'";
    }
    return text;
}

Child Spawn(const std::vector<std::string>& args)
{
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0) dup2(devNull, STDIN_FILENO);
        setpgid(0, 0);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

// Reads both pipes line by line until both end or the deadline passes (then
// the child's group is killed). Returns the exit code (128+signal when killed).
int Collect(Child& child, Clock::time_point start, Clock::time_point deadline,
            std::vector<Line>* outLines, std::vector<Line>* errLines, bool* killed,
            bool stopAfterFirstOutLine = false)
{
    std::string partial[2];
    std::vector<Line>* sinks[2] = {outLines, errLines};
    int fds[2] = {child.out, child.err};
    bool open[2] = {true, true};
    while (open[0] || open[1]) {
        const auto now = Clock::now();
        if (now >= deadline) {
            kill(-child.pid, SIGKILL);
            *killed = true;
            break;
        }
        pollfd p[2];
        int n = 0;
        int which[2];
        for (int i = 0; i < 2; ++i) {
            if (open[i]) {
                p[n] = {fds[i], POLLIN, 0};
                which[n++] = i;
            }
        }
        const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        if (poll(p, n, static_cast<int>(std::min<int64_t>(waitMs, 200))) <= 0) continue;
        for (int k = 0; k < n; ++k) {
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const int i = which[k];
            char buffer[65536];
            const ssize_t got = read(fds[i], buffer, sizeof buffer);
            const int64_t at = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (got <= 0) {
                open[i] = false;
                continue;
            }
            partial[i].append(buffer, static_cast<size_t>(got));
            size_t nl;
            while ((nl = partial[i].find('\n')) != std::string::npos) {
                if (sinks[i]) sinks[i]->push_back({at, partial[i].substr(0, nl)});
                partial[i].erase(0, nl + 1);
            }
            if (stopAfterFirstOutLine && i == 0 && outLines && !outLines->empty()) return -1;
        }
    }
    close(child.out);
    close(child.err);
    child.out = child.err = -1;
    int status = 0;
    waitpid(child.pid, &status, 0);
    child.pid = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

bool SameFile(const fs::path& a, const fs::path& b)
{
    std::ifstream fa(a, std::ios::binary);
    std::ifstream fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    const std::string da((std::istreambuf_iterator<char>(fa)), std::istreambuf_iterator<char>());
    const std::string db((std::istreambuf_iterator<char>(fb)), std::istreambuf_iterator<char>());
    return !da.empty() && da == db;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The number after "name": in the simulator's summary, or -1.
int64_t JsonNumber(const std::string& json, const std::string& name)
{
    const std::string key = "\"" + name + "\": ";
    const size_t at = json.find(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(json.c_str() + at + key.size(), nullptr, 10);
}

int CommandsReceived(const std::string& summary)
{
    int64_t total = 0;
    for (const char* kind : {"debug-on", "reset", "ram-write", "run-code", "erase", "flash-write", "unknown"}) {
        total += std::max<int64_t>(0, JsonNumber(summary, kind));
    }
    return static_cast<int>(total);
}

// The trace as commands: each sent command (a FlashWrite frame and its block
// are one) with when the soak saw it, and the bytes received after it until
// the next command.
struct TracedCommand {
    int64_t sentAtMs = 0;
    bool flashWrite = false;
    std::vector<uint8_t> received;
};

std::vector<TracedCommand> ParseTrace(const std::vector<Line>& lines)
{
    std::vector<TracedCommand> commands;
    bool blockFollows = false;
    for (const Line& line : lines) {
        const size_t tx = line.text.find("] TX ");
        const size_t rx = line.text.find("] RX ");
        if (tx != std::string::npos) {
            std::istringstream hex(line.text.substr(tx + 5));
            std::vector<uint8_t> bytes;
            unsigned value;
            while (hex >> std::hex >> value) bytes.push_back(static_cast<uint8_t>(value));
            if (blockFollows) {
                blockFollows = false;  // the FlashWrite frame's data block
                continue;
            }
            TracedCommand command;
            command.sentAtMs = line.atMs;
            command.flashWrite = bytes.size() == 3 && bytes[1] == kFlashWriteCode;
            blockFollows = command.flashWrite;
            commands.push_back(command);
        } else if (rx != std::string::npos && !commands.empty()) {
            unsigned count;
            unsigned value;
            if (std::sscanf(line.text.c_str() + rx + 5, "%u : %x,", &count, &value) == 2) {
                commands.back().received.push_back(static_cast<uint8_t>(value));
            }
        }
    }
    return commands;
}

// The first accept or refusal the reference reader finds in `bytes`; 0: none.
uint8_t FirstAnswer(const std::vector<uint8_t>& bytes)
{
    for (const auto& frame : norvane::test::ReferenceFrames(bytes)) {
        if (frame.bytes.size() >= 3 && (frame.bytes[1] == kAccepted || frame.bytes[1] == kRefused)) {
            return frame.bytes[1];
        }
    }
    return 0;
}

// ---- plans ---------------------------------------------------------------

// Kind name and limit of the 1-based command n.
std::pair<std::string, int64_t> CommandAt(const ModelFacts& facts, int n)
{
    if (n == 1) return {"debug-on", kCommandLimitMs};
    if (n == 2) return {"reset", kCommandLimitMs};
    if (n <= 2 + facts.ramBlocks) return {"ram-write", kCommandLimitMs};
    if (n == 3 + facts.ramBlocks) return {"run-code", kCommandLimitMs};
    if (n == 4 + facts.ramBlocks) return {"erase", kCommandLimitMs};
    return {"flash-write", kFlashBlockLimitMs};
}

int DrawCommand(std::mt19937_64& rng, const ModelFacts& facts)
{
    // Half of the draws among the few commands before the flash blocks, so
    // every kind of command is hit often, not only the many blocks.
    const int firstFlash = 5 + facts.ramBlocks;
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
        return std::uniform_int_distribution<int>(1, firstFlash)(rng);
    }
    return std::uniform_int_distribution<int>(1, facts.commands)(rng);
}

Plan MakePlan(uint64_t seed, const std::vector<ModelFacts>& models, const Settings& settings)
{
    std::mt19937_64 rng(seed);
    Plan plan;
    plan.seed = seed;
    plan.facts = &models[std::uniform_int_distribution<size_t>(0, models.size() - 1)(rng)];
    const ModelFacts& facts = *plan.facts;
    auto chance = [&rng](double p) { return std::bernoulli_distribution(p)(rng); };
    auto at = [](int n) { return "@#" + std::to_string(n); };

    // Faults that must not change the outcome: the reply is still found.
    if (chance(0.25)) {
        plan.faults.push_back("--zero-fill=" + std::to_string(std::uniform_int_distribution<int>(1, 40)(rng)) +
                              at(DrawCommand(rng, facts)));
    }
    if (chance(0.2)) plan.faults.push_back("--bad-checksum-first=#" + std::to_string(DrawCommand(rng, facts)));
    if (chance(0.2)) plan.faults.push_back("--empty-reply-first=#" + std::to_string(DrawCommand(rng, facts)));
    if (chance(0.2)) {
        plan.faults.push_back("--unexpected-reply-first=0x0D" + at(DrawCommand(rng, facts)));
    }
    auto slowsTheEnd = [&](int n, int64_t ms) {
        if (n >= facts.commands - 1) plan.lastBlocksSlowerMs = std::max(plan.lastBlocksSlowerMs, ms);
    };
    if (chance(0.2)) {
        const int gap = std::uniform_int_distribution<int>(1, 20)(rng);
        const int n = DrawCommand(rng, facts);
        plan.faults.push_back("--split-replies=" + std::to_string(gap) + at(n));
        plan.extraMs += gap * 60;  // reply and whatever comes before it, byte by byte
        slowsTheEnd(n, gap * 60);
    }
    if (chance(0.2)) plan.faults.push_back("--noise=" + std::to_string(std::uniform_int_distribution<int>(1, 8)(rng)));

    // One fault that decides the outcome (or none).
    std::vector<std::string> kinds{"none", "refuse", "silent", "late", "unplug"};
    if (settings.replyTwice) kinds.push_back("twice");
    if (settings.lateDuplicate) {
        kinds.push_back("late-twice");
        kinds.push_back("twice-slow-end");
    }
    plan.primary = kinds[std::uniform_int_distribution<size_t>(0, kinds.size() - 1)(rng)];
    if (!settings.onlyPrimary.empty()) plan.primary = settings.onlyPrimary;
    const int n = DrawCommand(rng, facts);
    const int64_t limit = CommandAt(facts, n).second;
    if (plan.primary == "refuse") {
        plan.faults.push_back("--refuse=#" + std::to_string(n));
        plan.failAt = n;
        plan.expect = Expect::Refused;
    } else if (plan.primary == "silent") {
        plan.faults.push_back("--silent-from=#" + std::to_string(n));
        plan.failAt = n;
        plan.expect = Expect::Timeout;
        plan.extraMs += limit;
    } else if (plan.primary == "unplug") {
        plan.faults.push_back("--unplug-at=#" + std::to_string(n));
        plan.failAt = n;
        plan.expect = Expect::Timeout;
        plan.extraMs += limit;
    } else if (plan.primary == "late") {
        const int64_t delay = std::uniform_int_distribution<int64_t>(limit - kLateSpreadMs, limit + kLateSpreadMs)(rng);
        plan.faults.push_back("--delay-reply=" + std::to_string(delay) + at(n));
        plan.failAt = n;
        plan.extraMs += std::min(delay, limit);
        slowsTheEnd(n, delay);
        if (delay < limit - kEitherWayMs) {
            plan.expect = Expect::Success;
            plan.failAt = 0;
        } else if (delay > limit + kEitherWayMs) {
            plan.expect = Expect::Timeout;
        } else {
            plan.expect = Expect::Either;
        }
    } else if (plan.primary == "twice") {
        plan.faults.push_back("--reply-twice=#" + std::to_string(n));
        // A repeat seen in the flash phase: the last block's own answer is
        // then waited for up to its limit.
        plan.lastBlocksSlowerMs = kFlashBlockLimitMs;
        plan.extraMs += kFlashBlockLimitMs;
        // A refusal later on must still be seen at its own block.
        if (n < facts.commands && chance(0.5)) {
            const int m = std::uniform_int_distribution<int>(n + 1, facts.commands)(rng);
            plan.faults.push_back("--refuse=#" + std::to_string(m));
            plan.failAt = m;
            plan.expect = Expect::Refused;
        }
    } else if (plan.primary == "late-twice") {
        const int gapMs = std::uniform_int_distribution<int>(0, 40)(rng);
        plan.faults.push_back("--late-duplicate=" + std::to_string(gapMs) + at(n));
        plan.extraMs += gapMs + kFlashBlockLimitMs;
        plan.lastBlocksSlowerMs = kFlashBlockLimitMs;
        plan.expect = Expect::SuccessOrOutOfStep;
        if (n < facts.commands && chance(0.5)) {
            const int m = std::uniform_int_distribution<int>(n + 1, facts.commands)(rng);
            plan.faults.push_back("--refuse=#" + std::to_string(m));
            plan.failAt = m;
            plan.expect = Expect::RefusedOutOfStep;
        }
    } else if (plan.primary == "twice-slow-end") {
        // Erase's reply or a flash block's repeated 1-30 ms late, then the
        // last block refused late or never answered: taken one behind, the
        // answer to the block before would pass for the last block's.
        const int erase = 4 + facts.ramBlocks;
        const int repeated = std::uniform_int_distribution<int>(erase, facts.commands - 1)(rng);
        const int gapMs = std::uniform_int_distribution<int>(1, 30)(rng);
        plan.faults.push_back("--late-duplicate=" + std::to_string(gapMs) + at(repeated));
        plan.failAt = facts.commands;
        plan.expect = Expect::NoSuccess;
        if (chance(0.25)) {
            plan.faults.push_back("--silent-from=#" + std::to_string(facts.commands));
            plan.extraMs += kFlashBlockLimitMs;
        } else {
            const int64_t delay = std::uniform_int_distribution<int64_t>(100, 4500)(rng);
            plan.faults.push_back("--delay-reply=" + std::to_string(delay) + at(facts.commands));
            plan.faults.push_back("--refuse=#" + std::to_string(facts.commands));
            plan.extraMs += delay;
        }
    }
    if (plan.failAt != 0) plan.limitMs = CommandAt(facts, plan.failAt).second;
    return plan;
}

// ---- one run -------------------------------------------------------------

struct RunFiles {
    fs::path dir, flashOut, summary, trace;
};

RunFiles FilesFor(const Settings& settings, uint64_t seed)
{
    RunFiles f;
    f.dir = settings.workDir / ("run-" + std::to_string(seed));
    fs::create_directories(f.dir);
    f.flashOut = f.dir / "flash.bin";
    f.summary = f.dir / "summary.json";
    f.trace = f.dir / "trace.txt";
    return f;
}

std::vector<std::string> DevsimCommand(const Settings& settings, const Plan& plan, const RunFiles& files)
{
    std::vector<std::string> args{settings.devsim, "--model", plan.facts->model, "--once",
                                  "--seed", std::to_string(plan.seed % 1000000007),
                                  "--flash-out", files.flashOut.string(), "--summary-out", files.summary.string()};
    if (!settings.lineRate) args.push_back("--no-line-rate");
    args.insert(args.end(), plan.faults.begin(), plan.faults.end());
    return args;
}

std::vector<std::string> FlashCommand(const Settings& settings, const Plan& plan, const std::string& port)
{
    return {settings.flash, "--model", plan.facts->model, "--port", port, "--trace", "--quiet"};
}

RunOutcome Run(const Settings& settings, const Plan& plan, std::string* commandLines)
{
    RunOutcome outcome;
    auto problem = [&outcome](const std::string& text) {
        outcome.ok = false;
        outcome.problems.push_back(text);
    };
    const RunFiles files = FilesFor(settings, plan.seed);
    const ModelFacts& facts = *plan.facts;
    const auto devsimArgs = DevsimCommand(settings, plan, files);

    const auto start = Clock::now();
    Child devsim = Spawn(devsimArgs);
    std::vector<Line> devsimOut;
    std::vector<Line> devsimErr;
    bool killed = false;
    Collect(devsim, start, start + std::chrono::seconds(10), &devsimOut, &devsimErr, &killed, true);
    if (devsimOut.empty()) {
        *commandLines = Join(devsimArgs);
        problem("the simulator did not start");
        if (devsim.pid > 0) {
            kill(-devsim.pid, SIGKILL);
            waitpid(devsim.pid, nullptr, 0);
        }
        return outcome;
    }
    const std::string port = devsimOut.front().text;
    const auto flashArgs = FlashCommand(settings, plan, port);
    *commandLines = Join(devsimArgs) + " &\n" + Join(flashArgs);

    const int64_t expectedEnd = facts.cleanMs + plan.extraMs;
    const auto flashStart = Clock::now();
    Child flash = Spawn(flashArgs);
    std::vector<Line> out;
    std::vector<Line> trace;
    bool flashKilled = false;
    outcome.exitCode = Collect(flash, flashStart, flashStart + std::chrono::milliseconds(expectedEnd + kHangSlackMs),
                               &out, &trace, &flashKilled);
    const int64_t endMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - flashStart).count();
    outcome.durationMs = endMs;
    // The simulator ends by itself once the line was closed.
    bool devsimKilled = false;
    const int devsimExit = Collect(devsim, start, Clock::now() + std::chrono::seconds(10), nullptr, nullptr, &devsimKilled);
    {
        std::ofstream t(files.trace);
        for (const Line& l : out) t << "[soak " << l.atMs << " ms] " << l.text << "\n";
        for (const Line& l : trace) t << "[soak " << l.atMs << " ms] " << l.text << "\n";
    }
    if (flashKilled) problem("norvane-flash did not end within " + std::to_string(expectedEnd + kHangSlackMs) + " ms");
    if (devsimKilled || devsimExit != 0) problem("the simulator did not end cleanly (exit " + std::to_string(devsimExit) + ")");

    const std::string summary = ReadText(files.summary);
    const int received = CommandsReceived(summary);
    const auto commands = ParseTrace(trace);

    switch (outcome.exitCode) {
    case 0: outcome.result = "success"; break;
    case 5: outcome.result = "refused"; break;
    case 6: outcome.result = "timeout"; break;
    default: outcome.result = "exit " + std::to_string(outcome.exitCode); break;
    }

    // No command before the one before it was answered; a FlashWrite frame and
    // its block go out together.
    for (size_t k = 1; k < commands.size(); ++k) {
        if (FirstAnswer(commands[k - 1].received) != kAccepted) {
            problem("command " + std::to_string(k + 1) + " was sent before command " + std::to_string(k) +
                    " was accepted");
            break;
        }
    }
    if (static_cast<int>(commands.size()) != received && !commands.empty()) {
        // The simulator counts what arrived; the trace, what was sent. After an
        // unplug the last one may be lost on the way.
        if (!(plan.primary == "unplug" && static_cast<int>(commands.size()) == received + 1)) {
            problem("sent " + std::to_string(commands.size()) + " commands, the simulator received " +
                    std::to_string(received));
        }
    }
    const int64_t lastSentMs = commands.empty() ? 0 : commands.back().sentAtMs;
    const int64_t tailMs = endMs - lastSentMs;

    auto checkFailure = [&](int wantExit, int64_t limitMs, int oneMoreAllowed = 0) {
        if (outcome.exitCode != wantExit) {
            problem("exit code " + std::to_string(outcome.exitCode) + ", expected " + std::to_string(wantExit));
        }
        if (received != plan.failAt && received != plan.failAt + oneMoreAllowed) {
            problem("the simulator received " + std::to_string(received) + " commands; the run should stop at " +
                    std::to_string(plan.failAt));
        }
        if (tailMs > limitMs + settings.marginMs) {
            problem("ended " + std::to_string(tailMs) + " ms after the last command; limit " +
                    std::to_string(limitMs) + " ms + margin " + std::to_string(settings.marginMs));
        }
    };
    auto checkSuccess = [&] {
        if (outcome.exitCode != 0) {
            problem("exit code " + std::to_string(outcome.exitCode) + ", expected 0");
            return;
        }
        if (!SameFile(files.flashOut, facts.image)) problem("flash differs from --export-image");
        if (received != facts.commands) {
            problem("the simulator received " + std::to_string(received) + " commands of " +
                    std::to_string(facts.commands));
        }
        if (commands.empty() || FirstAnswer(commands.back().received) != kAccepted) {
            problem("success without an accept for the last block");
        }
        const int64_t quietMs = std::min<int64_t>(2 * plan.lastBlocksSlowerMs, kFlashBlockLimitMs);
        if (tailMs > quietMs + settings.marginMs) {
            problem("ended " + std::to_string(tailMs) + " ms after the last block was sent");
        }
    };
    // Out of step: every command went out, and the run ended soon after the last.
    auto checkOutOfStep = [&] {
        if (outcome.exitCode != 6) {
            problem("exit code " + std::to_string(outcome.exitCode) + ", expected 0 or 6");
            return;
        }
        if (received != facts.commands) {
            problem("out of step after " + std::to_string(received) + " commands of " +
                    std::to_string(facts.commands));
        }
        if (tailMs > settings.marginMs) {
            problem("ended " + std::to_string(tailMs) + " ms after the last block was sent");
        }
    };

    switch (plan.expect) {
    case Expect::Success:
        checkSuccess();
        break;
    case Expect::Refused:
        checkFailure(5, 0);
        break;
    case Expect::Timeout:
        checkFailure(6, plan.limitMs);
        break;
    case Expect::Either:
        outcome.either = true;
        if (outcome.exitCode == 0) {
            checkSuccess();
        } else {
            checkFailure(6, plan.limitMs);
        }
        break;
    case Expect::RefusedOutOfStep:
        checkFailure(5, 0, 1);
        break;
    case Expect::NoSuccess:
        checkFailure(outcome.exitCode == 6 ? 6 : 5, plan.limitMs);
        break;
    case Expect::SuccessOrOutOfStep:
        if (outcome.exitCode == 0) {
            checkSuccess();
        } else {
            checkOutOfStep();
        }
        break;
    }
    if (outcome.ok && !settings.keepAll) fs::remove_all(files.dir);
    return outcome;
}

// ---- start-up ------------------------------------------------------------

std::optional<ModelFacts> Calibrate(const Settings& settings, const std::string& model)
{
    ModelFacts facts;
    facts.model = model;
    facts.image = settings.workDir / (model + "-image.bin");
    bool killed = false;
    Child exporter = Spawn({settings.flash, "--export-image", model, facts.image.string()});
    if (Collect(exporter, Clock::now(), Clock::now() + std::chrono::seconds(60), nullptr, nullptr, &killed) != 0) {
        std::cerr << "norvane-soak: --export-image " << model << " failed\n";
        return std::nullopt;
    }
    // One clean run: its command counts and its duration.
    Plan plan;
    plan.seed = 0;
    plan.facts = &facts;
    facts.commands = 1 << 20;  // not known yet; the checks below are done by hand
    const RunFiles files = FilesFor(settings, 0);
    Child devsim = Spawn(DevsimCommand(settings, plan, files));
    std::vector<Line> out;
    Collect(devsim, Clock::now(), Clock::now() + std::chrono::seconds(10), &out, nullptr, &killed, true);
    if (out.empty()) return std::nullopt;
    const auto start = Clock::now();
    Child flash = Spawn(FlashCommand(settings, plan, out.front().text));
    const int exit = Collect(flash, start, start + std::chrono::seconds(120), nullptr, nullptr, &killed);
    facts.cleanMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    Collect(devsim, start, Clock::now() + std::chrono::seconds(10), nullptr, nullptr, &killed);
    const std::string summary = ReadText(files.summary);
    facts.ramBlocks = static_cast<int>(JsonNumber(summary, "ram-write"));
    facts.flashBlocks = static_cast<int>(JsonNumber(summary, "flash-write"));
    facts.commands = CommandsReceived(summary);
    if (exit != 0 || !SameFile(files.flashOut, facts.image) || facts.ramBlocks <= 0 || facts.flashBlocks <= 0 ||
        facts.commands != 4 + facts.ramBlocks + facts.flashBlocks) {
        std::cerr << "norvane-soak: a clean " << model << " run failed (exit " << exit << "); see " << files.dir
                  << "\n";
        return std::nullopt;
    }
    fs::remove_all(files.dir);
    return facts;
}

bool SimulatorKnows(const Settings& settings, const std::string& option)
{
    bool killed = false;
    std::vector<Line> out;
    Child help = Spawn({settings.devsim, "--help"});
    Collect(help, Clock::now(), Clock::now() + std::chrono::seconds(10), &out, &out, &killed);
    for (const Line& l : out) {
        if (l.text.find(option) != std::string::npos) return true;
    }
    return false;
}

void Usage()
{
    std::cout <<
        "usage: norvane-soak [options]\n"
        "  --runs N            seeded runs (default 100)\n"
        "  --seed S            first seed; run i uses seed S+i (default 1)\n"
        "  --replay SEED       run that one seed again, keep its files and print its command lines\n"
        "  --jobs J            runs at the same time (default 1)\n"
        "  --no-line-rate      simulator without line-rate pacing\n"
        "  --margin-ms M       allowed overrun of a time limit (default 400)\n"
        "  --reply-twice auto|on|off   duplicate replies (auto: when the simulator offers them)\n"
        "  --primary KIND      only this deciding fault: none refuse silent late unplug twice late-twice\n"
        "                      twice-slow-end\n"
        "  --flash PATH        norvane-flash (default build/cli/norvane-flash)\n"
        "  --devsim PATH       norvane-devsim (default build/devsim/norvane-devsim)\n"
        "  --work-dir DIR      files of failing runs (default a new folder in /tmp)\n"
        "  --keep              keep the files of every run\n"
        "Exit code 0 when every run passed its checks, 1 otherwise, 2 on a setup error.\n";
}

}  // namespace

int main(int argc, char** argv)
{
    Settings settings;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) {
                std::cerr << "norvane-soak: " << a << " needs a value\n";
                std::exit(2);
            }
            return args[++i];
        };
        if (a == "--runs") settings.runs = std::stoull(value());
        else if (a == "--seed") settings.seed = std::stoull(value());
        else if (a == "--replay") settings.replay = std::stoull(value());
        else if (a == "--jobs") settings.jobs = std::max(1u, static_cast<unsigned>(std::stoul(value())));
        else if (a == "--no-line-rate") settings.lineRate = false;
        else if (a == "--margin-ms") settings.marginMs = std::stoll(value());
        else if (a == "--reply-twice") settings.replyTwiceSetting = value();
        else if (a == "--primary") settings.onlyPrimary = value();
        else if (a == "--flash") settings.flash = value();
        else if (a == "--devsim") settings.devsim = value();
        else if (a == "--work-dir") settings.workDir = value();
        else if (a == "--keep") settings.keepAll = true;
        else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            std::cerr << "norvane-soak: unknown option " << a << "\n";
            Usage();
            return 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    if (settings.workDir.empty()) {
        char pattern[] = "/tmp/norvane-soak-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            std::perror("mkdtemp");
            return 2;
        }
        settings.workDir = pattern;
    }
    fs::create_directories(settings.workDir);
    settings.flash = fs::absolute(settings.flash).string();
    settings.devsim = fs::absolute(settings.devsim).string();
    const bool offered = SimulatorKnows(settings, "--reply-twice");
    if (settings.replyTwiceSetting == "on" && !offered) {
        std::cerr << "norvane-soak: this norvane-devsim has no --reply-twice\n";
        return 2;
    }
    settings.replyTwice = settings.replyTwiceSetting == "on" || (settings.replyTwiceSetting == "auto" && offered);
    settings.lateDuplicate = settings.replyTwice && SimulatorKnows(settings, "--late-duplicate");

    std::vector<ModelFacts> models;
    for (const char* model : kModels) {
        auto facts = Calibrate(settings, model);
        if (!facts) return 2;
        models.push_back(*facts);
    }
    std::cout << "norvane-soak: " << (settings.lineRate ? "line rate" : "no line rate") << ", duplicate replies "
              << (settings.replyTwice ? "on" : "off (the simulator has no --reply-twice)")
              << (settings.lateDuplicate ? ", late repeats on" : "") << ", work folder "
              << settings.workDir.string() << "\n";
    for (const auto& m : models) {
        std::cout << "  " << m.model << ": " << m.commands << " commands (" << m.ramBlocks << " RAM blocks, "
                  << m.flashBlocks << " flash blocks), clean run " << m.cleanMs << " ms\n";
    }

    if (settings.replay) {
        settings.keepAll = true;
        const Plan plan = MakePlan(*settings.replay, models, settings);
        std::string lines;
        const RunOutcome outcome = Run(settings, plan, &lines);
        std::cout << "seed " << plan.seed << ": " << plan.primary << (plan.failAt ? " at #" + std::to_string(plan.failAt) : "")
                  << " -> " << outcome.result << " in " << outcome.durationMs << " ms"
                  << (outcome.ok ? ", checks passed" : ", FAILED") << "\n";
        for (const auto& p : outcome.problems) std::cout << "  " << p << "\n";
        std::cout << lines << "\nfiles: " << FilesFor(settings, plan.seed).dir.string() << "\n";
        return outcome.ok ? 0 : 1;
    }

    std::mutex mutex;
    std::atomic<uint64_t> next{0};
    std::map<std::string, uint64_t> byResult;
    std::map<std::string, uint64_t> byPrimary;
    uint64_t either = 0;
    uint64_t failures = 0;
    int64_t longest = 0;
    int64_t total = 0;
    const auto soakStart = Clock::now();
    uint64_t done = 0;
    auto worker = [&] {
        for (;;) {
            if (g_stop) return;
            const uint64_t i = next++;
            if (i >= settings.runs) return;
            const Plan plan = MakePlan(settings.seed + i, models, settings);
            std::string lines;
            const RunOutcome outcome = Run(settings, plan, &lines);
            std::lock_guard<std::mutex> lock(mutex);
            ++done;
            ++byResult[outcome.result];
            ++byPrimary[plan.primary];
            either += outcome.either ? 1 : 0;
            longest = std::max(longest, outcome.durationMs);
            total += outcome.durationMs;
            if (!outcome.ok) {
                ++failures;
                std::cout << "FAILED seed " << plan.seed << " (" << plan.primary
                          << (plan.failAt ? " at #" + std::to_string(plan.failAt) : "") << "): " << outcome.result
                          << " in " << outcome.durationMs << " ms\n";
                for (const auto& p : outcome.problems) std::cout << "  " << p << "\n";
                std::cout << "  replay: norvane-soak --replay " << plan.seed << (settings.lineRate ? "" : " --no-line-rate")
                          << "\n  or by hand:\n" << lines << "\n  files: " << FilesFor(settings, plan.seed).dir.string()
                          << "\n";
            }
            if (done % 50 == 0) {
                std::cout << "  " << done << " runs, " << failures << " failed" << std::endl;
            }
            std::cout.flush();
        }
    };
    signal(SIGINT, RequestStop);
    signal(SIGTERM, RequestStop);
    std::vector<std::thread> threads;
    for (unsigned j = 0; j < settings.jobs; ++j) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
    const auto wallMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - soakStart).count();

    std::cout << "norvane-soak: " << done << " runs (seeds " << settings.seed << ".."
              << settings.seed + done - 1 << (g_stop ? ", stopped early" : "") << ") in " << wallMs / 1000.0 << " s, " << failures
              << " failed\n  outcomes:";
    for (const auto& [name, count] : byResult) std::cout << " " << name << " " << count;
    std::cout << "\n  decisive faults:";
    for (const auto& [name, count] : byPrimary) std::cout << " " << name << " " << count;
    std::cout << "\n  replies within " << kEitherWayMs << " ms of their limit (either outcome right): " << either
              << "\n  run time: mean " << (done ? total / static_cast<int64_t>(done) : 0)
              << " ms, longest " << longest << " ms\n";
    if (failures == 0) fs::remove_all(settings.workDir);
    return failures == 0 && !g_stop ? 0 : 1;
}
