#include "ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace norvane::test {

namespace {

using SteadyClock = std::chrono::steady_clock;

// An inherited entry is dropped when extra names the same variable, so the child does not get both
// values. With HOME=/a inherited and HOME=/b in extra, only HOME=/b remains.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    std::vector<std::string> merged;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current = *entry;
        const std::string name = current.substr(0, current.find('='));
        bool replaced = false;
        for (const auto& e : extra) replaced = replaced || e.substr(0, e.find('=')) == name;
        if (!replaced) merged.push_back(current);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

// The pointers lead into the strings of texts, which must stay alive and unchanged until execve.
// The closing null ends the list for execve.
std::vector<char*> PointerArray(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Clamped at 0 because poll takes a negative time-out as endless. Less than a whole millisecond
// left also gives 0.
int MillisecondsLeft(SteadyClock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           const std::string& stdoutFile)
    : samples_(argv)
{
    int outPipe[2];
    int errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args = argv;
    std::vector<std::string> env = MergedEnvironment(environment);
    std::vector<char*> argPointers = PointerArray(args);
    std::vector<char*> envPointers = PointerArray(env);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int devNull = open("/dev/null", O_RDONLY);
        dup2(devNull, STDIN_FILENO);
        if (stdoutFile.empty()) {
            dup2(outPipe[1], STDOUT_FILENO);
        } else {
            const int file = open(stdoutFile.c_str(), O_WRONLY | O_CREAT, 0600);
            dup2(file, STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

ChildProcess::~ChildProcess()
{
    if (!reaped_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) close(outFd_);
    if (errFd_ >= 0) close(errFd_);
}

bool ChildProcess::Pump(int waitMs)
{
    pollfd fds[2];
    nfds_t count = 0;
    std::string* targets[2];
    int* descriptors[2];
    if (outFd_ >= 0) {
        fds[count] = {outFd_, POLLIN, 0};
        targets[count] = &out_;
        descriptors[count++] = &outFd_;
    }
    if (errFd_ >= 0 && !stderrStalled_) {
        fds[count] = {errFd_, POLLIN, 0};
        targets[count] = &err_;
        descriptors[count++] = &errFd_;
    }
    if (count == 0) {
        if (errFd_ < 0) return false;
        usleep(static_cast<useconds_t>(waitMs) * 1000);  // only a stalled stderr left open
        return true;
    }
    // A time-out and an interrupted poll both count as nothing read yet; the callers check their
    // own deadline.
    if (poll(fds, count, waitMs) <= 0) return true;
    for (nfds_t i = 0; i < count; ++i) {
        // A closed write end may be reported as POLLHUP without POLLIN. The read below then
        // returns 0, which closes the descriptor and sets the member to -1.
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
        if (got > 0) {
            targets[i]->append(buffer, static_cast<size_t>(got));
        } else {
            close(fds[i].fd);
            *descriptors[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::WaitForStdout(const std::string& text, uint32_t timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text) == std::string::npos) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0 || !Pump(left)) return out_.find(text) != std::string::npos;
    }
    return true;
}

std::string ChildProcess::FirstStdoutLine(uint32_t timeoutMs)
{
    if (!WaitForStdout("\n", timeoutMs)) return {};
    return out_.substr(0, out_.find('\n'));
}

void ChildProcess::Signal(int signalNumber) const
{
    if (!reaped_ && pid_ > 0) kill(pid_, signalNumber);
}

bool ChildProcess::Wait(uint32_t timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (MillisecondsLeft(deadline) > 0 && Pump(MillisecondsLeft(deadline))) {
    }
    while (!reaped_) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (WIFEXITED(status)) samples_.Keep(out_);
            break;
        }
        if (MillisecondsLeft(deadline) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            reaped_ = true;
            return false;
        }
        usleep(10000);
    }
    return true;
}

// Unlike Wait, a time-out leaves the child running, so the call can be repeated or followed by
// Wait, which then collects the remaining output.
bool ChildProcess::WaitForExitOnly(uint32_t timeoutMs)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reaped_) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            reaped_ = true;
            exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        }
        if (MillisecondsLeft(deadline) == 0) return false;
        usleep(10000);
    }
    return true;
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                     uint32_t timeoutMs)
{
    ChildProcess child(argv, environment);
    RunResult result;
    result.ended = child.Wait(timeoutMs);
    result.exitCode = child.ExitCode();
    result.out = child.Stdout();
    result.err = child.Stderr();
    return result;
}

}  // namespace norvane::test
