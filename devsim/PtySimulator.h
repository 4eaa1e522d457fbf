#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devsim/SimConfig.h"
#include "devsim/SimSummary.h"

namespace norvane {

// A simulated device behind a pseudo-terminal. The serving thread reads what
// the updater writes to the slave side, runs the device model on it with
// line-rate timing and writes the replies back at their time.
//
//   PtySimulator sim(config);
//   sim.Start();                      // throws norvane::Exception on failure
//   open sim.SlavePath() with USerIO, run the update, close it
//   sim.WaitForRunEnd(10000);
//   sim.Flash() == expected image
class PtySimulator {
public:
    explicit PtySimulator(SimConfig config);
    ~PtySimulator();  // Stop()
    PtySimulator(const PtySimulator&) = delete;
    PtySimulator& operator=(const PtySimulator&) = delete;

    // Opens the pseudo-terminal (raw, 115200 8N1 from the start) and starts the
    // serving thread. Throws norvane::Exception when the pty cannot be had or
    // when called twice.
    void Start();
    // Serves an existing serial device instead (the gadget side of a USB
    // serial function, a tty another program feeds): opened raw at 115200 8N1.
    // Throws norvane::Exception when it cannot be opened or when called twice.
    void StartOnDevice(const std::string& devicePath);
    // Path of the slave side, e.g. /dev/pts/7 (the device served by
    // StartOnDevice); empty before Start.
    const std::string& SlavePath() const;
    // Stops the thread and closes the pty. Safe to call more than once.
    void Stop();

    // Snapshots; safe to call from any thread while serving.
    std::vector<uint8_t> Flash() const;  // kSimFlashSizeBytes from kSimFlashBaseAddress
    std::vector<uint8_t> Ram() const;    // kSimRamSizeBytes from address 0
    SimSummary Summary() const;

    // Waits until a run has ended: the client closed the line after having
    // opened it, or the device unplugged itself (a fault), or Stop. True when it
    // ended within timeoutMs. Once ended it stays ended; a later client is
    // still served, with the device as the last one left it.
    bool WaitForRunEnd(uint32_t timeoutMs);
    bool RunEnded() const;

    // The device's own times on the steady clock: when it received its first
    // byte and when its last run ended; a default time point until then.
    struct ActivityTimes {
        std::chrono::steady_clock::time_point firstByte;
        std::chrono::steady_clock::time_point runEnd;
    };
    ActivityTimes Activity() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace norvane
