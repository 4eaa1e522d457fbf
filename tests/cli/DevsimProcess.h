#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace norvane::test {

// A file's whole contents (empty when it cannot be read).
std::string ReadFileText(const std::filesystem::path& path);

// A simulated ZKS-310 (norvane-devsim) in its own process, on the pseudo-
// terminal whose path it prints first. Writes its flash to <dir>/<name>-flash.bin
// (and with `summary` its summary to <dir>/<name>-summary.json) when it ends:
// by itself after one run with `once`, or when told to.
class DevsimProcess {
public:
    struct Options {
        std::string name = "sim";
        bool once = true;
        bool summary = false;
    };

    DevsimProcess(const std::filesystem::path& dir, const std::vector<std::string>& extraArgs, const Options& options);

    // Empty when the simulator did not say where it listens in time.
    const std::string& Path() const { return path_; }
    ChildProcess& Process() { return *process_; }
    // Waits up to `timeoutMs` for the end (SIGTERM first when `tellToStop`).
    bool End(bool tellToStop, uint32_t timeoutMs);
    std::string Flash() const { return ReadFileText(flash_); }
    std::string Summary() const { return ReadFileText(summary_); }

private:
    std::filesystem::path flash_;
    std::filesystem::path summary_;
    std::unique_ptr<ChildProcess> process_;
    std::string path_;
};

}  // namespace norvane::test
