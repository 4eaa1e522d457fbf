#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/DeviceStateTracker.h"
#include "cli/RunLog.h"
#include "update/UpdateJob.h"

namespace norvane {

// Passes a run's reports on to `inner`, but holds the result status back
// until `beforeResult` has seen the outcome (the run log record is on disk),
// so nothing is shown that the log could still lose. Running statuses pass
// at once.
class ResultAfterLogSink : public UpdateStatusSink {
public:
    ResultAfterLogSink(UpdateStatusSink& inner, std::function<void(const UpdateOutcome&)> beforeResult);

    void PostStatus(const std::string& text, int32_t percent) override;
    void Progress(uint32_t bytesSoFar, uint32_t total) override;
    void Outcome(const UpdateOutcome& outcome) override;
    void Finished() override;

private:
    void Release(const UpdateOutcome& outcome);
    void FlushHeld();

    UpdateStatusSink& inner_;
    std::function<void(const UpdateOutcome&)> beforeResult_;
    bool holding_ = false;
    std::string heldText_;
    int32_t heldPercent_ = 0;
    bool released_ = false;
};

// --log for a single device: the record of the one run.
class SingleRunLog {
public:
    // Opens the log and resolves the port; false (and a message) when the
    // log cannot be opened.
    bool Open(const std::string& logPath, int deviceIndex, const std::string& portPath, bool json,
              const std::string& programName);
    bool Enabled() const { return log_.IsOpen(); }

    // For the job's send trace: every byte written to the line.
    void CountSent(int32_t length);
    // The sink the job reports to: `inner`, with the result after the record.
    UpdateStatusSink& Wrap(UpdateStatusSink& inner, const DeviceStateTracker& tracker,
                           const std::atomic<bool>* cancel);

    // The log write failed: the reason; empty otherwise.
    const std::string& WriteError() const { return writeError_; }

private:
    void Write(const UpdateOutcome& outcome, const DeviceStateTracker& tracker, const std::atomic<bool>* cancel);

    RunLog log_;
    RunRecord record_;
    std::chrono::steady_clock::time_point startSteady_;
    uint64_t bytesSent_ = 0;
    std::unique_ptr<ResultAfterLogSink> sink_;
    std::string writeError_;
};

// What the terminal says about an interrupted device.
std::string InterruptedDeviceNote(const DeviceStateTracker& tracker);

}  // namespace norvane
