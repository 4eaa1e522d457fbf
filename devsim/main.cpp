// norvane-devsim: a simulated device on a pseudo-terminal, for trying the
// updater without hardware and for end-to-end tests.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/Exception.h"
#include "devsim/PtySimulator.h"
#include "devsim/SimOptions.h"

namespace {

// The longest main's loop sleeps between checks: 50,000,000 ns is 0.05 s, so with `once` set a
// finished run is noticed within about that time. It goes into tv_nsec, which must stay below
// 1,000,000,000.
constexpr long kSignalPollNs = 50'000'000;

// The stream is closed before it is tested, because buffered bytes may only reach the disk in
// close(); a full disk then shows up as false instead of passing unnoticed.
bool WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The iterator constructor copies by length, so zero bytes inside a memory image are kept.
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Points `linkPath` at `target`, replacing whatever was there in one step.
bool MakeLink(const std::string& target, const std::string& linkPath) {
    // symlink() fails on an existing name, so the link is made under a temporary name and renamed
    // over the old one. The process ID keeps two running simulators from sharing that name.
    const std::string temporary = linkPath + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return false;
    if (::rename(temporary.c_str(), linkPath.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options =
        norvane::ParseSimOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "norvane-devsim: " << error << "\n" << norvane::SimOptionsUsage();
        return 2;
    }
    if (options->help) {
        std::cout << norvane::SimOptionsUsage();
        return 0;
    }

    // Signals are taken synchronously below, so block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them. Left unblocked, either signal
    // would end the process by its default action, before the output files are written.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A reader of our stdout that went away must not kill us before the outputs are written.
    signal(SIGPIPE, SIG_IGN);

    norvane::PtySimulator simulator(options->config);
    try {
        if (options->serveDevice.empty()) simulator.Start();
        else simulator.StartOnDevice(options->serveDevice);
    } catch (const norvane::Exception& exception) {
        std::cerr << "norvane-devsim: " << exception.Message() << "\n";
        return 1;
    }
    if (!options->linkPath.empty() && !MakeLink(simulator.SlavePath(), options->linkPath)) {
        std::cerr << "norvane-devsim: could not create the link " << options->linkPath << "\n";
        return 1;
    }
    // The link already exists when this line appears, so a script may wait for the path and then
    // use either name. endl flushes it at once, even into a pipe.
    std::cout << simulator.SlavePath() << std::endl;
    if (options->config.faults.Any()) std::cerr << options->config.faults.ToString();

    const timespec pollInterval = {0, kSignalPollNs};
    for (;;) {
        // Returns -1 when the interval runs out, which matches neither signal and lets the `once`
        // test run. Without `once`, only SIGINT or SIGTERM ends the loop.
        const int signal = sigtimedwait(&stopSignals, nullptr, &pollInterval);
        if (signal == SIGINT || signal == SIGTERM) break;
        if (options->once && simulator.RunEnded()) break;
    }
    // The simulator is stopped before its flash, RAM and summary are read for the files.
    simulator.Stop();
    if (!options->linkPath.empty()) ::unlink(options->linkPath.c_str());

    // A failed file sets the status but does not skip the ones after it.
    int status = 0;
    if (!options->flashOut.empty() && !WriteBytes(options->flashOut, simulator.Flash())) {
        std::cerr << "norvane-devsim: could not write " << options->flashOut << "\n";
        status = 1;
    }
    if (!options->ramOut.empty() && !WriteBytes(options->ramOut, simulator.Ram())) {
        std::cerr << "norvane-devsim: could not write " << options->ramOut << "\n";
        status = 1;
    }
    if (!options->summaryOut.empty() &&
        !WriteFile(options->summaryOut, simulator.Summary().ToJson())) {
        std::cerr << "norvane-devsim: could not write " << options->summaryOut << "\n";
        status = 1;
    }
    return status;
}
