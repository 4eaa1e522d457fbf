#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SchemaSamples.h"

namespace norvane::test {

// A program started by a test, with its stdout and stderr captured through
// pipes. Killed and reaped at destruction if still running.
class ChildProcess {
public:
    // `environment` entries "NAME=VALUE" are added to (or replace those of)
    // the test's own environment. A non-empty `stdoutFile` takes the
    // program's standard output instead of a pipe (opened for writing, not
    // truncated: /dev/full, say).
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                 const std::string& stdoutFile = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Reads output until stdout holds `text` or `timeoutMs` passes.
    bool WaitForStdout(const std::string& text, uint32_t timeoutMs);
    // The first line of stdout (without its line break); empty on time-out.
    std::string FirstStdoutLine(uint32_t timeoutMs);
    void Signal(int signalNumber) const;
    // While stalled, stderr is not read: a reader that stopped (a pager, a
    // log collector that hangs), whose pipe fills up and then holds every
    // write to it.
    void StallStderr(bool stalled) { stderrStalled_ = stalled; }
    // Waits up to `timeoutMs` for the program to end by itself, reading
    // nothing meanwhile (stderr may be stalled); true when it ended.
    bool WaitForExitOnly(uint32_t timeoutMs);

    // Waits for the end, collecting the rest of the output. False (and the
    // process killed) when it did not end within `timeoutMs`.
    bool Wait(uint32_t timeoutMs);

    int ExitCode() const { return exitCode_; }  // -1 when ended by a signal
    const std::string& Stdout() const { return out_; }
    const std::string& Stderr() const { return err_; }

private:
    // Reads what is available, waiting at most `waitMs`; false when both pipes are closed.
    bool Pump(int waitMs);

    pid_t pid_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    bool reaped_ = false;
    bool stderrStalled_ = false;
    int exitCode_ = -1;
    std::string out_;
    std::string err_;
    SchemaSamples samples_;
};

// Runs a program to its end with a generous time limit.
struct RunResult {
    bool ended = false;
    int exitCode = -1;
    std::string out;
    std::string err;
};
RunResult RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                     uint32_t timeoutMs = 60000);

}  // namespace norvane::test
