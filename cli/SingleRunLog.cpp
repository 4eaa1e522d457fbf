/*
 * Writes the log record of a single device run before its result reaches the display. Open fills
 * in what is known at the start, CountSent adds up the bytes, and Wrap puts a ResultAfterLogSink
 * between the job and the display. That sink holds back a final status until the outcome arrives,
 * has Write store the record, and then passes both on. Open comes before Wrap, which returns the
 * display's own sink when logging is not enabled.
 */
#include "cli/SingleRunLog.h"

#include "cli/BenchDisplay.h"
#include "cli/BenchRunner.h"
#include "cli/ExitCodes.h"
#include "cli/PortChoice.h"

namespace norvane {

namespace {

constexpr const char* kSysfsRoot = "/sys";

}  // namespace

std::string InterruptedDeviceNote(const DeviceStateTracker& tracker)
{
    return tracker.InterruptionNote() + " The port was released.";
}

ResultAfterLogSink::ResultAfterLogSink(UpdateStatusSink& inner, std::function<void(const UpdateOutcome&)> beforeResult)
    : inner_(inner), beforeResult_(std::move(beforeResult))
{
}

// Does nothing when no status is held, so callers need not check, and a held status is shown once.
void ResultAfterLogSink::FlushHeld()
{
    if (!holding_) return;
    holding_ = false;
    inner_.PostStatus(heldText_, heldPercent_);
}

void ResultAfterLogSink::PostStatus(const std::string& text, int32_t percent)
{
    // A newer status shows that the held one was not the last, so the held one goes out first and
    // the order is kept. After the release nothing is held any more.
    FlushHeld();
    if (!released_ && !IsRunningStatus(text)) {
        holding_ = true;
        heldText_ = text;
        heldPercent_ = percent;
        return;
    }
    inner_.PostStatus(text, percent);
}

void ResultAfterLogSink::Progress(uint32_t bytesSoFar, uint32_t total)
{
    inner_.Progress(bytesSoFar, total);
}

void ResultAfterLogSink::Release(const UpdateOutcome& outcome)
{
    // Keeps it to one record per run when Outcome is followed by Finished.
    if (released_) return;
    released_ = true;
    beforeResult_(outcome);
}

void ResultAfterLogSink::Outcome(const UpdateOutcome& outcome)
{
    // The order matters: record first, then the held status, then the outcome. Flushing earlier
    // would show a result that is not yet logged.
    Release(outcome);
    FlushHeld();
    inner_.Outcome(outcome);
}

void ResultAfterLogSink::Finished()
{
    if (!released_) {
        // The job always reports an outcome; without one, log what was shown.
        UpdateOutcome outcome;
        // FlushHeld leaves heldText_ in place, so this is the last status that was held, or empty
        // if there was none.
        outcome.statusText = heldText_;
        Release(outcome);
    }
    FlushHeld();
    inner_.Finished();
}

bool SingleRunLog::Open(const std::string& logPath, int deviceIndex, const std::string& portPath, bool json,
                        const std::string& programName)
{
    if (!OpenRunLogOrReport(log_, logPath, json, programName)) return false;
    record_.slot = 1;
    record_.host = HostName();
    record_.port = IdentifyPort(portPath, kSysfsRoot);
    record_.friendlyName = ListedNameOf(record_.port, CollectSystemPorts(), kSysfsRoot);
    record_.firmware = DescribeFirmware(deviceIndex);
    record_.start = std::chrono::system_clock::now();
    // The wall clock dates the record, the steady clock measures the duration, so a clock
    // adjustment during the run cannot distort it. Both are read last to leave the lookups above
    // out of the run time.
    startSteady_ = std::chrono::steady_clock::now();
    return true;
}

void SingleRunLog::CountSent(int32_t length)
{
    // A negative length would turn into a huge unsigned number when cast.
    if (length > 0) bytesSent_ += static_cast<uint64_t>(length);
}

UpdateStatusSink& SingleRunLog::Wrap(UpdateStatusSink& inner, const DeviceStateTracker& tracker,
                                     const std::atomic<bool>* cancel)
{
    if (!Enabled()) return inner;
    // The callback keeps references to this object and `tracker` and the `cancel` pointer, so all
    // must outlive the run.
    sink_ = std::make_unique<ResultAfterLogSink>(
        inner, [this, &tracker, cancel](const UpdateOutcome& outcome) { Write(outcome, tracker, cancel); });
    return *sink_;
}

void SingleRunLog::Write(const UpdateOutcome& reported, const DeviceStateTracker& tracker,
                         const std::atomic<bool>* cancel)
{
    const UpdateOutcome outcome = SettleOutcome(reported, cancel != nullptr && cancel->load());
    record_.end = std::chrono::system_clock::now();
    record_.durationMs = static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startSteady_).count());
    record_.bytesSent = bytesSent_;
    record_.resultCode = outcome.resultCode;
    record_.outcome = outcome.kind;
    record_.status = outcome.statusText;
    record_.exitCode = ExitCodeForOutcome(outcome.kind);
    record_.note = outcome.kind == UpdateOutcomeKind::Interrupted ? InterruptedDeviceNote(tracker) : std::string();
    // A failed write does not stop the result from being shown; writeError_ is there to take the
    // message.
    log_.Write(record_, writeError_);
}

}  // namespace norvane
