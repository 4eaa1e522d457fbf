#include "cli/run/DeviceRun.h"

#include <chrono>
#include <exception>

#include "cli/ConsoleControl.h"
#include "cli/output/TraceFormat.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/InterruptionNote.h"
#include "diagnostics/LatencyTimerHint.h"
#include "serial/LatencyTimer.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

// Replies in a whole run (each block and command gets one): about 250 for a
// ZKS-310, 290 for a ZKM-420; what a slow adapter timer costs is counted on it.
constexpr uint32_t kRepliesPerRun = 250;

// One device's run; the update job reports to it, and it tells the display.
class DeviceRun final : public UpdateStatusSink {
public:
    DeviceRun(const DeviceRunRequest& request, DeviceRunDisplay& display)
        : request_(request),
          display_(display),
          clock_(request.clock != nullptr ? *request.clock : SystemClock())
    {
    }

    DeviceResult Run()
    {
        const auto startTime = std::chrono::system_clock::now();
        const uint32_t startMs = clock_.NowMs();
        // Made before the device is touched: a system without random bytes
        // fails here, not after the run.
        if (request_.record != nullptr) eventId_ = NewUuidV4();
        // A USB adapter that holds replies back costs its timer on every
        // block; the line lowers it once the port is open where this process
        // may, else it is named here once.
        const std::string hint = LatencyTimerHint(ReadLatencyTimer(request_.port.path), kRepliesPerRun);
        if (!hint.empty()) display_.Hint(hint);

        UpdateOutcome outcome = RunUpdate(MakeUpdateRequest(), *this);
        DeviceResult result = Settle(std::move(outcome), clock_.NowMs() - startMs);
        // On disk before anyone is told the result.
        WriteRecord(result, startTime);
        return result;
    }

    void Phase(UpdatePhase phase) override { display_.Status(PhaseText(phase), 0); }

    void Progress(uint32_t bytesSoFar, uint32_t total) override
    {
        display_.Progress(bytesSoFar, total);
        display_.Status(PhaseText(UpdatePhase::Programming), ProgressPercent(bytesSoFar, total));
    }

    // The result is shown once it is logged (Run).
    void Settled(const UpdateOutcome&) override {}

private:
    UpdateRequest MakeUpdateRequest()
    {
        UpdateRequest request;
        request.deviceIndex = request_.model->index;
        request.portPath = request_.port.path;
        request.clock = &clock_;
        request.cancel = request_.cancel;
        request.cancelCheckMs = request_.cancelCheckMs > 0 ? request_.cancelCheckMs : CancelCheckIntervalMs();
        request.makeEngine = request_.makeEngine;
        request.sendTrace = [this](const uint8_t* bytes, int32_t length) {
            if (length > 0) bytesSent_ += static_cast<uint64_t>(length);
            if (request_.trace) Trace("TX", HexBytes(bytes, length));
        };
        if (request_.trace) {
            request.receiveTrace = [this](const char* line) { Trace("RX", line != nullptr ? line : ""); };
        }
        return request;
    }

    void Trace(const char* direction, const std::string& text)
    {
        request_.trace(TraceLine(clock_.NowMs() - request_.traceEpochMs, direction, text));
    }

    DeviceResult Settle(UpdateOutcome outcome, uint32_t durationMs) const
    {
        DeviceResult result;
        result.slot = request_.slot;
        result.port = request_.port.path;
        result.serialNumber = request_.port.serialNumber;
        result.exitCode = ExitCodeForOutcome(outcome.kind);
        if (request_.settleExitCode) result.exitCode = request_.settleExitCode(result.exitCode);
        if (outcome.kind == UpdateOutcomeKind::Interrupted) {
            result.note = InterruptionNote(outcome.deviceHolds) + " The port was released.";
        }
        result.outcome = std::move(outcome);
        result.finalPercent = result.outcome.percent;
        result.durationMs = durationMs;
        if (request_.settleNote) {
            const std::string said = request_.settleNote(result);
            if (!said.empty()) result.note = result.note.empty() ? said : said + " " + result.note;
        }
        return result;
    }

    void WriteRecord(DeviceResult& result, std::chrono::system_clock::time_point startTime) const
    {
        const RunRecordTarget* target = request_.record;
        if (target == nullptr || target->log == nullptr) return;
        RunRecord record;
        record.slot = result.slot;
        record.slotLabel = request_.slotLabel;
        record.start = startTime;
        record.end = std::chrono::system_clock::now();
        record.durationMs = result.durationMs;
        record.host = target->host;
        record.port = request_.port;
        record.friendlyName = request_.friendlyName;
        record.firmware = target->firmware;
        record.bytesSent = bytesSent_;
        record.resultCode = result.outcome.resultCode;
        record.outcome = result.outcome.kind;
        record.status = result.outcome.statusText;
        record.detail = FailureDetail(result.outcome);
        record.exitCode = result.exitCode;
        record.note = result.note;
        record.eventId = eventId_;
        record.runId = target->runId;
        record.toolVersion = target->toolVersion;
        result.record = target->log->Write(record, result.logError) ? RecordState::Written : RecordState::Lost;
    }

    const DeviceRunRequest& request_;
    DeviceRunDisplay& display_;
    Clock& clock_;
    uint64_t bytesSent_ = 0;
    std::string eventId_;
};

// A run that failed around the job (out of memory): still a result.
DeviceResult FailedResult(const DeviceRunRequest& request, const char* message) noexcept
{
    DeviceResult result;
    result.exitCode = ExitCodeForOutcome(result.outcome.kind);
    try {
        result.slot = request.slot;
        result.port = request.port.path;
        result.outcome.statusText = std::string(kErrorPrefix) + message;
    } catch (...) {
        // No text to be had; the outcome and the exit code still say it.
    }
    return result;
}

}  // namespace

DeviceResult RunDevice(const DeviceRunRequest& request, DeviceRunDisplay& display) noexcept
{
    DeviceResult result;
    try {
        DeviceRun run(request, display);
        result = run.Run();
    } catch (const std::exception& error) {
        result = FailedResult(request, error.what());
    } catch (...) {
        result = FailedResult(request, "Internal error");
    }
    try {
        display.Result(result);
    } catch (...) {
        // A display that fails must not cost the result.
    }
    return result;
}

}  // namespace norvane
