#include "cli/station/StationRunner.h"

#include <chrono>
#include <list>
#include <memory>

#include "cli/output/TraceFormat.h"
#include "cli/report/LotProgress.h"
#include "cli/run/DevicePool.h"
#include "cli/run/PortSource.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/FinalExitCode.h"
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
// port vanishing sets it) and what the station knows of it.
struct StationJob final : DeviceJob, DeviceRunDisplay {
    std::string key;
    StationSlotView view;
    StationDisplay* station = nullptr;
    std::atomic<bool> cancel{false};
    std::atomic<bool> unplugged{false};

    StationJob() { display = this; }

    void Hint(const std::string& line) override { station->Message(line); }
    void Status(const std::string& text, int32_t percent) override
    {
        view.state = SlotState::Programming;
        view.text = text;
        view.percent = percent;
        station->Update(view, "status");
    }
    void Progress(uint32_t, uint32_t) override {}
    void Result(const DeviceResult&) override {}  // shown by the station once it has the result
};

bool IsRetryable(PortOpenFailure failure)
{
    return failure == PortOpenFailure::Busy || failure == PortOpenFailure::Permission;
}

// The watched port list as the pool's source: each allowed port that
// appears is one job, at most `maxParallel` at once.
class Station final : public PortSource {
public:
    explicit Station(StationSettings settings)
        : settings_(std::move(settings)),
          context_(*settings_.context),
          watch_(settings_.lister ? settings_.lister : SystemPortLister(kSystemSysfsRoot)),
          display_(settings_.out, context_.mode, settings_.err),
          startMs_(context_.GetClock().NowMs()),
          pool_(static_cast<size_t>(settings_.maxParallel))
    {
        lotGood_ = settings_.lotGoodBefore;
        display_.SetQuiet(context_.quiet);
    }

    int Run()
    {
        // Where the lot stands at the start (its good units in the log already).
        if (settings_.expect > 0 && context_.mode != OutputMode::Json) {
            display_.Message(LotProgressText(context_.record.lot, lotGood_, settings_.expect));
        }
        RunFromSource(pool_, *this, settings_.pollMs);
        return Finish();
    }

    // A complete lot (--stop-when-complete) ends the station once the devices
    // running have finished; Ctrl-C and a lost record end it at once.
    bool Taking() const override { return !Cancelled() && !tally_.RecordLost() && !(LotDone() && running_.empty()); }

    std::vector<std::unique_ptr<DeviceJob>> Take(size_t room) override
    {
        std::vector<std::unique_ptr<DeviceJob>> jobs;
        while (!waiting_.empty() && jobs.size() < room && !Cancelled() && !LotDone()) {
            StationPort port = waiting_.front();
            waiting_.pop_front();
            jobs.push_back(JobFor(port));
        }
        return jobs;
    }

    // Takes in a device that has finished: its slot's tally and line.
    void Settled(std::unique_ptr<DeviceJob> done) override
    {
        auto& job = static_cast<StationJob&>(*done);
        running_.remove(&job);
        Settle(job);
    }

    void Idle() override { display_.Redraw(Totals()); }

    // Ends the running devices; each still settles with a record.
    void Closing() override
    {
        for (StationJob* job : running_) job->cancel = true;
    }

private:
    bool Cancelled() const { return context_.cancel != nullptr && context_.cancel->load(); }
    // --stop-when-complete and the lot has its units: no new device starts.
    bool LotDone() const { return settings_.stopWhenComplete && lotGood_ >= settings_.expect; }

    // A new look at the port list: new ports get a slot and a decision,
    // vanished ones end their run or free their slot for the next plug-in.
    void Look() override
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
            DecideAllowed(context_.model.name, settings_.allow, port.entry, port.identity);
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
        for (StationJob* job : running_) {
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
        for (const StationJob* job : running_) {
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

    std::unique_ptr<DeviceJob> JobFor(const StationPort& port)
    {
        auto job = std::make_unique<StationJob>();
        StationJob* raw = job.get();
        raw->key = port.key;
        raw->view = slots_[slotOfKey_[port.key]];
        raw->view.state = SlotState::Programming;
        raw->view.text = "Opening port ...";
        raw->station = &display_;
        DeviceRunRequest& request = raw->request;
        request = context_.Request();
        request.slot = raw->view.number;
        request.slotLabel = raw->view.label;
        request.port = port.identity;
        request.friendlyName = port.entry.FriendlyName;
        request.cancel = &raw->cancel;
        request.cancelCheckMs = kStationCancelCheckMs;
        request.makeEngine = RetryingOpen(context_.makeEngine, settings_.openRetryMs, &raw->cancel);
        if (context_.trace) {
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
        running_.push_back(raw);
        return job;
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
        tally_.Add(result, unplugged);
        if (result.RecordLost()) {
            display_.Message("norvane-flash: Error: " + result.logError + " - the station stops");
        }
        if (result.outcome.kind != UpdateOutcomeKind::Interrupted && !unplugged) {
            const std::string reason = FailureReason(result.outcome, job.view.port);
            if (!reason.empty()) display_.Message("[" + std::to_string(view.number) + "] " + reason);
        }
        if (success && settings_.expect > 0) {
            ++lotGood_;
            if (context_.mode != OutputMode::Json) {
                display_.Message(LotProgressText(context_.record.lot, lotGood_, settings_.expect));
            }
        }
    }

    StationTotals Totals() const
    {
        StationTotals totals;
        for (const auto& [number, view] : slots_) {
            totals.programmed += view.programmed;
            totals.failed += view.failed;
        }
        totals.elapsedMs = static_cast<uint32_t>(context_.GetClock().NowMs() - startMs_);
        return totals;
    }

    int Finish()
    {
        const StationTotals totals = Totals();
        const int exitCode = tally_.ExitCode();
        std::vector<StationSlotView> slots;
        for (const auto& [number, view] : slots_) {
            if (view.programmed + view.failed > 0 || view.state != SlotState::Empty) slots.push_back(view);
        }
        display_.Summary(slots, totals, exitCode);
        return exitCode;
    }

    StationSettings settings_;
    const RunContext& context_;
    PortWatch watch_;
    StationDisplay display_;
    uint32_t startMs_;
    std::map<int, StationSlotView> slots_;
    std::map<std::string, int> slotOfKey_;  // present, allowed ports
    std::list<StationPort> waiting_;
    DevicePool pool_;
    std::list<StationJob*> running_;  // on the pool
    ExitTally tally_{ExitTally::Shape::ManyDevices};
    uint64_t lotGood_ = 0;  // --expect: the lot's good units so far
};

}  // namespace

EngineFactory RetryingOpen(EngineFactory inner, uint32_t retryMs, const std::atomic<bool>* cancel)
{
    return [inner = std::move(inner), retryMs, cancel](const std::string& path, Clock& clock) {
        const uint32_t startMs = clock.NowMs();
        for (;;) {
            try {
                return inner ? inner(path, clock) : std::make_unique<KT_Comm>(path, clock, cancel);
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
