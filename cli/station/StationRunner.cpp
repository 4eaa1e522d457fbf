#include "cli/station/StationRunner.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/output/TraceFormat.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"
#include "cli/station/StationDisplay.h"
#include "protocol/KT_Comm.h"
#include "serial/PortOpenError.h"
#include "serial/SysfsRoot.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

constexpr const char* kUnpluggedNote = "Unplugged during the run.";

// One device being programmed in a slot: its own cancel flag (Ctrl-C or the
// port vanishing sets it), thread and result.
struct StationJob final : DeviceRunDisplay {
    std::string key;
    StationSlotView view;
    StationDisplay* display = nullptr;
    std::atomic<bool> cancel{false};
    std::atomic<bool> unplugged{false};
    std::atomic<bool> finished{false};
    DeviceRunRequest request;
    DeviceResult result;
    std::thread thread;
    std::mutex* doneMutex = nullptr;
    std::condition_variable* doneSignal = nullptr;

    void Hint(const std::string& line) override { display->Message(line); }
    void Status(const std::string& text, int32_t percent) override
    {
        view.state = SlotState::Programming;
        view.text = text;
        view.percent = percent;
        display->Update(view, "status");
    }
    void Progress(uint32_t, uint32_t) override {}
    void Result(const DeviceResult&) override {}  // shown by the station once it has the result

    void Run()
    {
        result = RunDevice(request, *this);
        {
            std::lock_guard<std::mutex> lock(*doneMutex);
            finished = true;
        }
        doneSignal->notify_all();
    }
};

bool IsRetryable(PortOpenFailure failure)
{
    return failure == PortOpenFailure::Busy || failure == PortOpenFailure::Permission;
}

class Station {
public:
    explicit Station(StationSettings settings)
        : settings_(std::move(settings)),
          watch_(settings_.lister ? settings_.lister : SystemPortLister(kSystemSysfsRoot)),
          display_(settings_.out, settings_.mode, settings_.err),
          record_{settings_.log, settings_.host, settings_.firmware},
          startMs_(SystemClock().NowMs())
    {
        display_.SetQuiet(settings_.quiet);
    }

    int Run()
    {
        while (!Cancelled() && !logFailed_) {
            Look();
            Collect();
            StartWaiting();
            display_.Redraw(Totals());
            WaitForNews();
        }
        StopAll();
        return Finish();
    }

private:
    bool Cancelled() const { return settings_.cancel != nullptr && settings_.cancel->load(); }

    // A new look at the port list: new ports get a slot and a decision,
    // vanished ones end their run or free their slot for the next plug-in.
    void Look()
    {
        const PortChanges changes = watch_.Poll();
        for (const std::string& key : changes.gone) Gone(key);
        for (const StationPort& port : changes.appeared) Appeared(port);
    }

    void Appeared(const StationPort& port)
    {
        const SlotTable::Slot slot = settings_.slots.SlotFor(port.identity.physicalPath, port.key);
        StationSlotView& view = Slot(slot);
        view.port = port.entry.Path;
        view.place = port.identity.physicalPath;
        const AllowDecision decision =
            DecideAllowed(settings_.firmware.model, settings_.allow, port.entry, port.identity);
        if (!decision.allowed) {
            view.state = SlotState::Ignored;
            view.text = decision.reason;
            display_.Update(view, "ignored");
            return;
        }
        view.state = SlotState::Waiting;
        view.text.clear();
        view.percent = 0;
        waiting_.push_back(port);
        slotOfKey_[port.key] = slot.number;
        display_.Update(view, "appeared");
    }

    void Gone(const std::string& key)
    {
        waiting_.remove_if([&key](const StationPort& port) { return port.key == key; });
        for (auto& job : jobs_) {
            if (job->key == key) {
                // Only this device's run ends; the port is already gone.
                job->unplugged = true;
                job->cancel = true;
            }
        }
        const auto slot = slotOfKey_.find(key);
        if (slot == slotOfKey_.end()) return;
        StationSlotView& view = slots_[slot->second];
        if (!IsRunning(key)) {
            view.state = SlotState::Empty;
            view.text.clear();
            display_.Update(view, "gone");
        }
        slotOfKey_.erase(slot);
    }

    bool IsRunning(const std::string& key) const
    {
        for (const auto& job : jobs_) {
            if (job->key == key) return true;
        }
        return false;
    }

    StationSlotView& Slot(const SlotTable::Slot& slot)
    {
        StationSlotView& view = slots_[slot.number];
        view.number = slot.number;
        view.label = slot.label;
        return view;
    }

    void StartWaiting()
    {
        while (!waiting_.empty() && static_cast<int>(jobs_.size()) < settings_.maxParallel && !Cancelled()) {
            StationPort port = waiting_.front();
            waiting_.pop_front();
            Start(port);
        }
    }

    void Start(const StationPort& port)
    {
        auto job = std::make_unique<StationJob>();
        StationJob* raw = job.get();
        raw->key = port.key;
        raw->view = slots_[slotOfKey_[port.key]];
        raw->view.state = SlotState::Programming;
        raw->view.text = "Opening port ...";
        raw->display = &display_;
        raw->doneMutex = &doneMutex_;
        raw->doneSignal = &doneSignal_;
        DeviceRunRequest& request = raw->request;
        request.model = ModelAt(settings_.deviceIndex);
        request.slot = raw->view.number;
        request.slotLabel = raw->view.label;
        request.port = port.identity;
        request.friendlyName = port.entry.FriendlyName;
        request.cancel = &raw->cancel;
        request.record = &record_;
        request.traceEpochMs = settings_.traceEpochMs;
        request.makeEngine = RetryingOpen(settings_.makeEngine, settings_.openRetryMs, &raw->cancel);
        if (settings_.trace) {
            std::FILE* err = settings_.err;
            const std::string prefix = "[" + std::to_string(raw->view.number) + " " + port.entry.Path + "] ";
            request.trace = [err, prefix](const std::string& line) {
                std::fputs((prefix + line + "\n").c_str(), err);
            };
        }
        // An unplug the station has not seen yet still counts as one.
        const PortLister lister = watch_.Lister();
        request.settleNote = [raw, lister](const DeviceResult& result) -> std::string {
            if (result.outcome.kind == UpdateOutcomeKind::Success) return {};
            if (!raw->unplugged) {
                bool present = false;
                for (const StationPort& now : lister()) present = present || now.key == raw->key;
                if (!present) raw->unplugged = true;
            }
            return raw->unplugged ? kUnpluggedNote : std::string();
        };
        display_.Update(raw->view, "status");
        raw->thread = std::thread([raw] { raw->Run(); });
        jobs_.push_back(std::move(job));
    }

    // Takes in the devices that have finished: their slot's tally and line.
    void Collect()
    {
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            StationJob& job = **it;
            if (!job.finished) {
                ++it;
                continue;
            }
            if (job.thread.joinable()) job.thread.join();
            Settle(job);
            it = jobs_.erase(it);
        }
    }

    void Settle(StationJob& job)
    {
        const DeviceResult& result = job.result;
        StationSlotView& view = slots_[job.view.number];
        view.port = job.view.port;
        const bool success = result.outcome.kind == UpdateOutcomeKind::Success;
        const bool unplugged = job.unplugged && !success;
        if (success) {
            ++view.programmed;
            view.state = SlotState::Done;
            view.lastResult = "success";
        } else {
            ++view.failed;
            view.state = SlotState::Failed;
            view.lastResult = unplugged ? "unplugged" : OutcomeKindName(result.outcome.kind);
        }
        view.text = unplugged ? "unplugged" : result.outcome.statusText;
        // A slot whose port is gone already shows empty after its result.
        if (slotOfKey_.count(job.key) == 0) {
            display_.Result(view, result, unplugged);
            view.state = SlotState::Empty;
            display_.Update(view, "gone");
        } else {
            display_.Result(view, result, unplugged);
        }
        if (result.RecordLost()) {
            logFailed_ = true;
            display_.Message("norvane-flash: Error: " + result.logError + " - the station stops");
        }
        if (result.outcome.kind == UpdateOutcomeKind::PortError) {
            const std::string reason = PortFailureExplanation(result.outcome, job.view.port);
            if (!reason.empty()) display_.Message("[" + std::to_string(view.number) + "] " + reason);
        }
        if (result.outcome.kind == UpdateOutcomeKind::Interrupted && !unplugged) interruptedRuns_ = true;
    }

    // Sleeps until the next look, or until a device finishes.
    void WaitForNews()
    {
        std::unique_lock<std::mutex> lock(doneMutex_);
        doneSignal_.wait_for(lock, std::chrono::milliseconds(settings_.pollMs), [this] {
            for (const auto& job : jobs_) {
                if (job->finished) return true;
            }
            return false;
        });
    }

    void StopAll()
    {
        for (auto& job : jobs_) job->cancel = true;
        for (auto& job : jobs_) {
            if (job->thread.joinable()) job->thread.join();
            job->finished = true;
        }
        Collect();
    }

    StationTotals Totals() const
    {
        StationTotals totals;
        for (const auto& [number, view] : slots_) {
            totals.programmed += view.programmed;
            totals.failed += view.failed;
        }
        totals.elapsedMs = static_cast<uint32_t>(SystemClock().NowMs() - startMs_);
        return totals;
    }

    int Finish()
    {
        const StationTotals totals = Totals();
        int exitCode = kExitSuccess;
        if (logFailed_) {
            exitCode = kExitInternal;
        } else if (interruptedRuns_) {
            exitCode = kExitInterrupted;
        } else if (totals.failed > 0) {
            exitCode = kExitSomeFailed;
        }
        std::vector<StationSlotView> slots;
        for (const auto& [number, view] : slots_) {
            if (view.programmed + view.failed > 0 || view.state != SlotState::Empty) slots.push_back(view);
        }
        display_.Summary(slots, totals, exitCode);
        return exitCode;
    }

    StationSettings settings_;
    PortWatch watch_;
    StationDisplay display_;
    RunRecordTarget record_;
    uint32_t startMs_;
    std::map<int, StationSlotView> slots_;
    std::map<std::string, int> slotOfKey_;  // present, allowed ports
    std::list<StationPort> waiting_;
    std::list<std::unique_ptr<StationJob>> jobs_;
    std::mutex doneMutex_;
    std::condition_variable doneSignal_;
    bool logFailed_ = false;
    bool interruptedRuns_ = false;
};

}  // namespace

EngineFactory RetryingOpen(EngineFactory inner, uint32_t retryMs, const std::atomic<bool>* cancel)
{
    return [inner = std::move(inner), retryMs, cancel](const std::string& path, Clock& clock) {
        const uint32_t startMs = clock.NowMs();
        for (;;) {
            try {
                return inner ? inner(path, clock) : std::make_unique<KT_Comm>(path, clock);
            } catch (const PortOpenError& error) {
                const bool stop = cancel != nullptr && cancel->load();
                if (!IsRetryable(error.Reason()) || stop || clock.NowMs() - startMs >= retryMs) throw;
            }
            clock.SleepMs(kOpenRetryStepMs);
        }
    };
}

int RunStation(StationSettings settings)
{
    if (settings.maxParallel < 1) settings.maxParallel = 1;
    Station station(std::move(settings));
    return station.Run();
}

}  // namespace norvane
