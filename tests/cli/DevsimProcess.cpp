/*
 * Runs the simulator as a child process and reads back the files it leaves. The constructor builds
 * the argument list, starts the program and blocks until the first line of stdout gives the
 * terminal path. End must come before the flash or summary is read, since the simulator writes
 * them when it ends.
 */
#include "DevsimProcess.h"

#include <signal.h>

#include <fstream>
#include <iterator>

namespace norvane::test {

namespace {
constexpr uint32_t kStartMs = 10000;
}

std::string ReadFileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

DevsimProcess::DevsimProcess(const std::filesystem::path& dir, const std::vector<std::string>& extraArgs,
                             const Options& options)
    : flash_(dir / (options.name + "-flash.bin")), summary_(dir / (options.name + "-summary.json"))
{
    std::vector<std::string> argv = {NORVANE_DEVSIM_BIN, "--model", "ZKS-310", "--flash-out", flash_.string()};
    if (options.summary) {
        argv.push_back("--summary-out");
        argv.push_back(summary_.string());
    }
    if (options.once) {
        argv.push_back("--once");
    }
    // The caller's arguments come last, after the fixed ones.
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(argv);
    path_ = process_->FirstStdoutLine(kStartMs);
}

bool DevsimProcess::End(bool tellToStop, uint32_t timeoutMs)
{
    if (tellToStop) {
        process_->Signal(SIGTERM);
    }
    return process_->Wait(timeoutMs);
}

}  // namespace norvane::test
