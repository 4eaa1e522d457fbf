/*
 * Programs several devices in parallel and boils their results down to one report and one exit
 * code. ProgramBench plans the ports, opens the optional log and fills the settings; RunBench then
 * gives each device a job on its own thread and waits for them all. Within a job the update calls
 * back with status, progress and outcome, which go to a console shared by the jobs, while the
 * result stays in the job until its thread has been joined. A device's log record is written
 * before its result is shown, and the summary comes last, after the final redraw.
 */
#include "cli/BenchRunner.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "cli/BenchConsole.h"
#include "cli/BenchDisplay.h"
#include "cli/DeviceStateTracker.h"
#include "cli/ExitCodes.h"
#include "cli/PortChoice.h"
#include "cli/ResultReport.h"
#include "cli/SingleRunLog.h"
#include "cli/TraceFormat.h"
#include "update/UpdateJob.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

constexpr uint32_t kRedrawIntervalMs = 100;  // ten redraws a second are plenty for the eye
constexpr const char* kSysfsRoot = "/sys";

// Counts finished devices so the main thread can stop redrawing.
class FinishLine {
public:
    // A total of 0 counts as finished at once, since the wait tests done_ >= total_.
    explicit FinishLine(size_t total) : total_(total) {}
    void OneDone()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Counted under the mutex that the waiter holds while it tests the predicate, so a device
        // finishing between the test and the sleep cannot be missed.
        ++done_;
        changed_.notify_all();
    }
    // True when all are done; waits at most `ms` for that.
    bool WaitAllDone(uint32_t ms)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate keeps spurious wake-ups and single finishes from ending the wait: with 3
        // devices and 2 done, it goes on until the third finishes or the time is up, and then
        // returns the predicate's value.
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return done_ >= total_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t total_;
    size_t done_ = 0;
};

// One device's run, on its own thread. Shares only the console, the trace
// console and the log with the other devices.
class DeviceJob : public UpdateStatusSink {
public:
    // Settings, device and both consoles are kept as references, so they must outlive the job. The
    // index is the device's position in the list given to RunBench, which is also its position
    // among the console's slot views; device.slot is the number shown to the user.
    DeviceJob(const BenchSettings& settings, const BenchDevice& device, size_t index, BenchConsole& console,
              BenchConsole& traceConsole)
        : settings_(settings),
          device_(device),
          index_(index),
          console_(console),
          traceConsole_(traceConsole),
          events_(device.slot, device.port.path, settings.mode == OutputMode::Json)
    {
    }

    // Read without a lock, so call these only after the job's thread has been joined.
    const DeviceResult& Result() const { return result_; }
    const std::string& LogError() const { return logError_; }
    std::string PortReason() const { return PortFailureExplanation(result_.outcome, device_.port.path); }

    // Must be noexcept: an exception leaving a thread's function would end the whole program, and
    // the caller counts the device as done only after this returns.
    void Run() noexcept
    {
        try {
            Execute();
        } catch (const std::exception& error) {
            // Only an out-of-memory here; the device still gets a result.
            result_.outcome.kind = UpdateOutcomeKind::Internal;
            result_.outcome.statusText = std::string(kErrorPrefix) + error.what();
            result_.exitCode = kExitInternal;
        } catch (...) {
            result_.outcome.kind = UpdateOutcomeKind::Internal;
            result_.exitCode = kExitInternal;
        }
    }

    void PostStatus(const std::string& text, int32_t percent) override
    {
        // The tracker gets every text, result texts included, before the filter below drops those;
        // it later supplies the note for an interrupted device.
        tracker_.OnStatus(text);
        if (!IsRunningStatus(text)) return;  // results are shown once logged
        if (settings_.mode == OutputMode::Live) {
            console_.UpdateSlot(index_, [&text](SlotView& view) { view.status = text; });
            return;
        }
        // An empty line from the formatter means there is nothing to print for this status.
        const std::string line = events_.Status(text, percent, bytesSoFar_, bytesTotal_, progressSeen_);
        if (!line.empty()) console_.WriteLine(line);
    }

    void Progress(uint32_t bytesSoFar, uint32_t total) override
    {
        bytesSoFar_ = bytesSoFar;
        bytesTotal_ = total;
        // Without live slots there is nothing to draw, so the figures are only stored and go out
        // with the next status line.
        if (settings_.mode != OutputMode::Live) {
            progressSeen_ = true;
            return;
        }
        // Only the first report sets the slot's start time; setting it again on later ones would
        // restart the time base of the transfer.
        const bool first = !progressSeen_;
        progressSeen_ = true;
        const uint64_t now = settings_.nowMs();
        console_.UpdateSlot(index_, [&](SlotView& view) {
            if (first) view.progressStartMs = now;
            view.progressSeen = true;
            view.bytesSent = bytesSoFar;
            view.bytesTotal = total;
        });
    }

    void Outcome(const UpdateOutcome& outcome) override
    {
        // Only kept here. Execute settles, logs and shows it once RunUpdate has returned.
        outcome_ = outcome;
        hasOutcome_ = true;
    }

    void Finished() override {}

private:
    void Execute()
    {
        RunRecord record;
        record.slot = device_.slot;
        record.host = settings_.host;
        record.port = device_.port;
        record.friendlyName = device_.friendlyName;
        record.firmware = settings_.firmware;
        // Start and end are calendar times for the log, while the duration comes from nowMs, which
        // ProgramBench bases on a steady clock, so setting the system clock during a run does not
        // distort it.
        record.start = std::chrono::system_clock::now();
        const uint64_t startMs = settings_.nowMs();

        UpdateRequest request;
        request.deviceIndex = settings_.deviceIndex;
        request.portPath = device_.port.path;
        request.cancel = settings_.cancel;
        request.makeEngine = settings_.makeEngine;
        // Installed even with tracing off, because the tracker and the byte count depend on it;
        // only the printing is conditional. Writes of 5, 0 and 260 bytes bring bytesSent_ to 265.
        request.sendTrace = [this](const uint8_t* bytes, int32_t length) {
            tracker_.OnWrite(bytes, length);
            if (length > 0) bytesSent_ += static_cast<uint64_t>(length);
            if (settings_.trace) {
                traceConsole_.WriteLine(events_.Prefixed(TraceLine(settings_.nowMs(), "TX", HexBytes(bytes, length))));
            }
        };
        if (settings_.trace) {
            request.receiveTrace = [this](const char* line) {
                traceConsole_.WriteLine(events_.Prefixed(TraceLine(settings_.nowMs(), "RX", line ? line : "")));
            };
        }

        RunUpdate(request, *this);

        // If the update reported no outcome, a default one is settled together with the cancel
        // flag, so that the device still gets a result.
        UpdateOutcome outcome = hasOutcome_ ? outcome_ : UpdateOutcome{};
        const bool cancelled = settings_.cancel != nullptr && settings_.cancel->load();
        outcome = SettleOutcome(outcome, cancelled);
        result_.slot = device_.slot;
        result_.port = device_.port.path;
        result_.serialNumber = device_.port.serialNumber;
        result_.outcome = outcome;
        result_.exitCode = ExitCodeForOutcome(outcome.kind);
        result_.durationMs = settings_.nowMs() - startMs;
        if (outcome.kind == UpdateOutcomeKind::Interrupted) {
            result_.note = InterruptedDeviceNote(tracker_);
        }

        record.end = std::chrono::system_clock::now();
        record.durationMs = result_.durationMs;
        record.bytesSent = bytesSent_;
        record.resultCode = outcome.resultCode;
        record.outcome = outcome.kind;
        record.status = outcome.statusText;
        record.exitCode = result_.exitCode;
        record.note = result_.note;
        // On disk before anyone is told the result.
        if (settings_.log != nullptr && !settings_.log->Write(record, logError_)) result_.logged = false;
        ShowResult();
    }

    void ShowResult()
    {
        // The note is printed here only in plain mode. In live mode RunBench prints it below the
        // table.
        switch (settings_.mode) {
        case OutputMode::Live:
            console_.UpdateSlot(index_, [this](SlotView& view) {
                view.done = true;
                view.result = result_.outcome.statusText;
            });
            break;
        case OutputMode::Plain: {
            std::vector<std::string> lines = {events_.Prefixed(result_.outcome.statusText)};
            if (!result_.note.empty()) lines.push_back(events_.Prefixed(result_.note));
            console_.WriteLines(lines);
            break;
        }
        case OutputMode::Json: console_.WriteLine(DeviceResultJson(result_)); break;
        }
    }

    const BenchSettings& settings_;
    const BenchDevice& device_;
    size_t index_;
    BenchConsole& console_;
    BenchConsole& traceConsole_;
    DeviceEventLines events_;
    DeviceStateTracker tracker_;
    uint64_t bytesSent_ = 0;
    // The latest progress figures, overwritten by each report, unlike bytesSent_, which adds up
    // all the bytes written.
    uint32_t bytesSoFar_ = 0;
    uint32_t bytesTotal_ = 0;
    bool progressSeen_ = false;
    bool hasOutcome_ = false;
    UpdateOutcome outcome_;
    DeviceResult result_;
    std::string logError_;
};

}  // namespace

int RunBench(const BenchSettings& settings, const std::vector<BenchDevice>& devices)
{
    // Built in the order of the devices, because each job addresses its view by the same index.
    std::vector<SlotView> slots;
    for (const BenchDevice& device : devices) {
        SlotView view;
        view.slot = device.slot;
        view.port = device.port.path;
        view.status = "Waiting ...";
        slots.push_back(view);
    }
    const bool live = settings.mode == OutputMode::Live;
    BenchConsole console(settings.out, live, slots, settings.nowMs);
    BenchConsole traceConsole(settings.err, false, {}, settings.nowMs);

    std::vector<std::unique_ptr<DeviceJob>> jobs;
    for (size_t i = 0; i < devices.size(); ++i) {
        jobs.push_back(std::make_unique<DeviceJob>(settings, devices[i], i, console, traceConsole));
    }
    // Declared before the threads start and used by them by reference, so it must stay alive until
    // the joins below.
    FinishLine finish(jobs.size());
    std::vector<std::thread> threads;
    console.Redraw();
    for (auto& job : jobs) {
        DeviceJob* raw = job.get();
        try {
            threads.emplace_back([raw, &finish] {
                raw->Run();
                finish.OneDone();
            });
        } catch (const std::system_error&) {
            // No thread to be had: this device runs here, after the others started.
            raw->Run();
            finish.OneDone();
        }
    }
    // Only live mode needs the periodic redraw; the other modes go straight to the joins.
    if (live) {
        while (!finish.WaitAllDone(kRedrawIntervalMs)) console.Redraw();
    }
    // After the joins no job is running, so the results below can be read without locking.
    for (std::thread& thread : threads) thread.join();
    // Draws the final state: when the last device finishes 30 ms after a redraw, the loop above
    // ends at once without drawing again.
    console.Redraw();

    std::vector<DeviceResult> results;
    std::vector<std::string> failedPorts;
    std::vector<std::string> logErrors;
    std::vector<std::string> notes;
    for (const auto& job : jobs) {
        results.push_back(job->Result());
        const DeviceResult& result = results.back();
        // Anything but success counts, interrupted devices included, so the rerun command covers
        // them too.
        if (result.outcome.kind != UpdateOutcomeKind::Success) failedPorts.push_back(result.port);
        if (!job->LogError().empty()) logErrors.push_back(job->LogError());
        const std::string reason = job->PortReason();
        if (!reason.empty()) notes.push_back("Slot " + std::to_string(result.slot) + ": " + reason);
        if (!result.note.empty() && settings.mode == OutputMode::Live) {
            notes.push_back("Slot " + std::to_string(result.slot) + " (" + result.port + "): " + result.note);
        }
    }

    // The first match wins: cancellation, then a log error, then a failed device. With one failed
    // device and one log write error the code is kExitInternal; if the run was also cancelled it
    // is kExitInterrupted, even if every device succeeded.
    int exitCode = kExitSuccess;
    if (settings.cancel != nullptr && settings.cancel->load()) {
        exitCode = kExitInterrupted;
    } else if (!logErrors.empty()) {
        exitCode = kExitInternal;
    } else if (!failedPorts.empty()) {
        exitCode = kExitSomeFailed;
    }
    const std::string rerun = failedPorts.empty()
                                  ? std::string()
                                  : RerunCommand(settings.programName, settings.firmware.model, failedPorts,
                                                 settings.log != nullptr ? settings.log->Path() : std::string());

    if (settings.mode == OutputMode::Json) {
        console.WriteLine(SummaryJson(results, exitCode, rerun));
    } else {
        std::string table = "\n" + FormatSummaryTable(results);
        if (!rerun.empty()) table += "Program the devices that did not succeed again with:\n  " + rerun + "\n";
        // Drops the final newline of the rerun text, or the table's last character when there is
        // none. The leading "\n" ensures the string is not empty, which pop_back requires.
        table.pop_back();
        console.WriteLine(table);
    }
    // Errors and notes go to settings.err, apart from the table or JSON summary on settings.out.
    for (const std::string& error : logErrors) traceConsole.WriteLine(settings.programName + ": Error: " + error);
    for (const std::string& note : notes) traceConsole.WriteLine(note);
    return exitCode;
}

bool OpenRunLogOrReport(RunLog& log, const std::string& path, bool json, const std::string& programName)
{
    std::string error;
    if (log.Open(path, error)) return true;
    // JSON callers get a result object on stdout as well as the message on stderr.
    if (json) {
        UpdateOutcome outcome;
        outcome.kind = UpdateOutcomeKind::Internal;
        outcome.statusText = kErrorPrefix + error;
        std::printf("%s\n", ResultJson(outcome, kExitInternal, {}).c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%s: Error: %s\n", programName.c_str(), error.c_str());
    return false;
}

int ProgramBench(const CliOptions& options, OutputMode mode, const std::atomic<bool>* cancel,
                 const std::function<void()>& beforeRun, const std::string& programName)
{
    const std::string model = ModelNameForIndex(options.deviceIndex);
    const BenchPlan plan = PlanBench(options.portPaths, options.allPorts, model, CollectSystemPorts(), kSysfsRoot);
    if (!plan.ok) {
        // Only a port problem yields a JSON result. Other planning errors go to stderr alone, with
        // the help hint added for usage errors.
        if (options.json && plan.exitCode == kExitPort) {
            UpdateOutcome outcome;
            outcome.kind = UpdateOutcomeKind::PortError;
            outcome.statusText = plan.error;
            std::printf("%s\n", ResultJson(outcome, plan.exitCode, {}).c_str());
            std::fflush(stdout);
        }
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), plan.error.c_str());
        if (plan.exitCode == kExitUsage) std::fprintf(stderr, "Try '%s --help'.\n", programName.c_str());
        return plan.exitCode;
    }

    // Opened before any device is touched, so a log that cannot be opened stops the run while
    // nothing has been programmed. With no path given it stays closed and settings.log is null.
    RunLog log;
    if (!options.logPath.empty() && !OpenRunLogOrReport(log, options.logPath, options.json, programName)) {
        return kExitInternal;
    }

    BenchSettings settings;
    settings.deviceIndex = options.deviceIndex;
    settings.mode = mode;
    settings.trace = options.trace;
    settings.cancel = cancel;
    settings.log = log.IsOpen() ? &log : nullptr;
    settings.programName = programName;
    settings.host = HostName();
    settings.firmware = DescribeFirmware(options.deviceIndex);
    // Time zero for nowMs, so trace times count milliseconds from here.
    const auto start = std::chrono::steady_clock::now();
    settings.nowMs = [start] {
        return static_cast<uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };

    if (mode != OutputMode::Json) {
        std::printf("Programming %zu %s devices at once (firmware %s%s)\n", plan.devices.size(), model.c_str(),
                    settings.firmware.version.c_str(), settings.firmware.standIn ? ", stand-in test firmware" : "");
        std::fflush(stdout);
    }
    // Called after planning and the log have succeeded, just before the first thread starts; the
    // early returns above skip it.
    if (beforeRun) beforeRun();
    return RunBench(settings, plan.devices);
}

}  // namespace norvane
