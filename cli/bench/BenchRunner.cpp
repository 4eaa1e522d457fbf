/*
 * Runs a bench from the command line options to the exit code. ProgramBench plans the devices,
 * applies the model guard, opens the records and prints the heading, and RunBench then does the
 * run itself. There each device gets a job with its own SlotDisplay, which passes status, progress
 * and result to a shared console, while hints and traces go to a second one. When all jobs are
 * done, Summarize writes the summary, and both consoles are drained before the exit code is
 * settled.
 */
#include "cli/bench/BenchRunner.h"

#include <memory>

#include "cli/bench/BenchConsole.h"
#include "cli/bench/BenchDisplay.h"
#include "cli/ConsoleControl.h"
#include "cli/output/PrintableText.h"
#include "cli/ports/ModelGuard.h"
#include "cli/ports/PortHints.h"
#include "cli/report/LotProgress.h"
#include "cli/run/PortSource.h"
#include "cli/run/FinalExitCode.h"
#include "cli/ports/PortChoice.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/ResultReport.h"
#include "serial/SysfsRoot.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

constexpr uint32_t kRedrawIntervalMs = 100;  // ten redraws a second are plenty for the eye

// One device's slot on the bench display. Shares only the console and the
// trace console with the other devices.
class SlotDisplay final : public DeviceRunDisplay {
public:
    SlotDisplay(OutputMode mode, bool quiet, const BenchDevice& device, size_t index, BenchConsole& console,
                BenchConsole& traceConsole)
        : mode_(mode),
          quiet_(quiet),
          index_(index),
          console_(console),
          traceConsole_(traceConsole),
          events_(device.slot, device.port.path, mode == OutputMode::Json)
    {
    }

    // Trace and hint lines go to the trace console with the slot and port.
    void Hint(const std::string& line) override { traceConsole_.WriteLine(events_.Prefixed(line)); }
    void Trace(const std::string& line) { traceConsole_.WriteLine(events_.Prefixed(line)); }

    void Status(const std::string& text, int32_t percent) override
    {
        if (mode_ == OutputMode::Live) {
            // Only stores the text; the line changes on screen at the next Redraw, which the job
            // thread does not wait for.
            console_.UpdateSlot(index_, [&text](SlotView& view) { view.status = text; });
            return;
        }
        // Quiet drops the plain status lines only: JSON status objects, results and hints still
        // come out.
        if (quiet_ && mode_ == OutputMode::Plain) return;
        const std::string line = events_.Status(text, percent, bytesSoFar_, bytesTotal_, progressSeen_);
        if (!line.empty()) console_.WriteLine(line);
    }

    void Progress(uint32_t bytesSoFar, uint32_t total) override
    {
        // Kept for Status, which off a terminal reports the counts of the latest Progress call.
        // Nothing is printed from here.
        bytesSoFar_ = bytesSoFar;
        bytesTotal_ = total;
        // Must be read before the flag is set on the next line, or the rate would never get its
        // start time.
        const bool first = !progressSeen_;
        progressSeen_ = true;
        if (mode_ != OutputMode::Live) return;
        // Taken from the console's own time, the same one its redraw passes to FormatBenchLine, so
        // that the two can be subtracted.
        const uint64_t now = console_.ElapsedMs();
        console_.UpdateSlot(index_, [&](SlotView& view) {
            if (first) view.progressStartMs = now;
            view.progressSeen = true;
            view.bytesSent = bytesSoFar;
            view.bytesTotal = total;
        });
    }

    void Result(const DeviceResult& result) override
    {
        switch (mode_) {
        case OutputMode::Live:
            console_.UpdateSlot(index_, [&result](SlotView& view) {
                // From now on the slot line shows the result in place of the status.
                view.done = true;
                view.result = result.outcome.statusText;
            });
            break;
        case OutputMode::Plain: {
            std::vector<std::string> lines = {events_.Prefixed(result.outcome.statusText)};
            const std::string& engineMessage = result.outcome.engineMessage;
            if (!engineMessage.empty()) lines.push_back(events_.Prefixed(engineMessage));
            if (!result.note.empty()) lines.push_back(events_.Prefixed(result.note));
            // Handed over in one call so that no line of another device comes between the result
            // and its message or note.
            console_.WriteLines(lines);
            break;
        }
        case OutputMode::Json: console_.WriteLine(DeviceResultJson(result)); break;
        }
    }

private:
    OutputMode mode_;
    bool quiet_ = false;
    // The 0-based place in the console's slot list, not the slot number shown to the user, which
    // starts at 1.
    size_t index_;
    BenchConsole& console_;
    BenchConsole& traceConsole_;
    DeviceEventLines events_;
    // These three are not under the console's lock, so one device's calls must not overlap.
    uint32_t bytesSoFar_ = 0;
    uint32_t bytesTotal_ = 0;
    bool progressSeen_ = false;
};

// One device of the bench: its job on the pool and its slot's display.
struct BenchJob final : DeviceJob {
    // Owned here and only borrowed by the display pointer and the trace callback, so neither may
    // be used once the job is gone.
    std::unique_ptr<SlotDisplay> slotDisplay;
};

std::vector<SlotView> InitialSlots(const std::vector<BenchDevice>& devices)
{
    std::vector<SlotView> slots;
    // Same order as the devices, because MakeJobs uses a device's index to address its slot.
    for (const BenchDevice& device : devices) {
        SlotView view;
        view.slot = device.slot;
        // Made printable once here, since FormatBenchLine puts the port into the terminal line as
        // it finds it.
        view.port = PrintableText(device.port.path);
        view.status = "Waiting ...";
        slots.push_back(view);
    }
    return slots;
}

std::vector<std::unique_ptr<DeviceJob>> MakeJobs(const RunContext& context, const std::vector<BenchDevice>& devices,
                                                 BenchConsole& console, BenchConsole& traceConsole)
{
    std::vector<std::unique_ptr<DeviceJob>> jobs;
    for (size_t i = 0; i < devices.size(); ++i) {
        auto job = std::make_unique<BenchJob>();
        job->slotDisplay = std::make_unique<SlotDisplay>(context.mode, context.quiet, devices[i], i, console, traceConsole);
        job->display = job->slotDisplay.get();
        DeviceRunRequest& request = job->request;
        // Replaces the whole request, so the device's own fields have to be set after it.
        request = context.Request();
        request.slot = devices[i].slot;
        request.port = devices[i].port;
        request.friendlyName = devices[i].friendlyName;
        request.forcedModelMismatch = devices[i].forcedModelMismatch;
        if (context.trace) {
            // Captures the display's address, which stays the same when the job is moved into the
            // list.
            SlotDisplay* display = job->slotDisplay.get();
            request.trace = [display](const std::string& line) { display->Trace(line); };
        }
        jobs.push_back(std::move(job));
    }
    return jobs;
}

// Runs every job at once on the pool and, on a terminal, redraws the slot
// lines until all are done; the results in the devices' order.
std::vector<DeviceResult> RunAll(std::vector<std::unique_ptr<DeviceJob>> jobs, BenchConsole& console, bool live)
{
    // Draws the block before any job starts, so every slot shows as waiting and later redraws have
    // lines to go back over. Off a terminal Redraw does nothing.
    console.Redraw();
    // Read before the call because the order in which arguments are evaluated is not fixed, and
    // jobs may already be moved from.
    const size_t count = jobs.size();
    std::vector<DeviceResult> results = RunFixedList(std::move(jobs), count, kRedrawIntervalMs, [&console, live] {
        if (live) console.Redraw();
    });
    // Shows what changed after the last timed redraw; without it the last device's result could be
    // missing from its line.
    console.Redraw();
    return results;
}

// What the technician can do about a port that did not open or a device
// that stayed silent: who holds the port, brltty or ModemManager, as on a
// single device.
std::vector<std::string> TroubleHints(const DeviceResult& result)
{
    const UpdateOutcome& outcome = result.outcome;
    // Other outcomes get no hints. A timeout means the port opened but the device stayed silent,
    // so the two kinds ask for different advice.
    if (outcome.kind != UpdateOutcomeKind::PortError && outcome.kind != UpdateOutcomeKind::Timeout) return {};
    const PortTrouble trouble =
        outcome.kind == UpdateOutcomeKind::Timeout ? PortTrouble::DeviceSilent : PortTrouble::NotOpened;
    return PortTroubleHints(trouble, outcome.portFailure, result.port, SystemHintSources());
}

// The summary (table or JSON), the log errors and the notes; the exit code.
int Summarize(const RunContext& context, const std::vector<DeviceResult>& results, BenchConsole& console,
              BenchConsole& traceConsole)
{
    std::vector<std::string> failedPorts;
    std::vector<std::string> logErrors;
    std::vector<std::string> notes;
    const bool live = context.mode == OutputMode::Live;
    // Errors and notes are only collected here and written after the summary, so they do not break
    // into it.
    for (const DeviceResult& result : results) {
        // Interrupted devices are included, so the rerun command covers them even though they get
        // no reason or advice below.
        if (result.outcome.kind != UpdateOutcomeKind::Success) failedPorts.push_back(result.port);
        if (result.RecordLost()) logErrors.push_back(result.logError);
        const std::string slot = "Slot " + std::to_string(result.slot);
        if (result.outcome.kind != UpdateOutcomeKind::Interrupted) {
            const std::string reason = FailureReason(result.outcome, result.port);
            if (!reason.empty()) notes.push_back(slot + ": " + reason);
            const std::string advice = TerminalPortAdvice(result.outcome, result.port);
            if (!advice.empty()) notes.push_back(slot + ": " + advice);
        }
        // Off a terminal these came with the device's result.
        for (const std::string* text : {&result.outcome.engineMessage, &result.note}) {
            if (live && !text->empty()) notes.push_back(slot + " (" + PrintableText(result.port) + "): " + *text);
        }
        for (const std::string& hint : TroubleHints(result)) notes.push_back(slot + ": " + hint);
    }

    const int exitCode = BenchExitCode(results);
    // Stays empty when every device succeeded, which SummaryJson turns into null and the table
    // leaves out. Without a log the path is empty and RerunCommand omits --log.
    const std::string rerun = failedPorts.empty()
                                  ? std::string()
                                  : RerunCommand(context.programName, context.model.name, failedPorts,
                                                 context.record.log != nullptr ? context.record.log->Path()
                                                                               : std::string(),
                                                 context.record.lot);

    if (context.mode == OutputMode::Json) {
        console.WriteLine(SummaryJson(results, exitCode, rerun));
    } else {
        // The newline in front sets the table off from the lines above it.
        std::string table = "\n" + FormatSummaryTable(results);
        if (!rerun.empty()) table += "Program the devices that did not succeed again with:\n  " + rerun + "\n";
        // WriteLine adds a newline of its own, so the last one is taken off to avoid an empty
        // line.
        table.pop_back();
        console.WriteLine(table);
    }
    // Errors and notes go to the trace console, which keeps the output console to JSON objects in
    // JSON mode. The two consoles have separate writers, so the order between them is not fixed.
    for (const std::string& error : logErrors) traceConsole.WriteLine(context.programName + ": Error: " + error);
    for (const std::string& note : notes) traceConsole.WriteLine(note);
    return exitCode;
}

}  // namespace

int RunBench(const BenchSettings& settings, const std::vector<BenchDevice>& devices)
{
    const RunContext& context = *settings.context;
    Clock& clock = context.GetClock();
    const bool live = context.mode == OutputMode::Live;
    // Both consoles are made before the jobs that refer to them and outlive them. The trace
    // console has no slots and is never live, so it only writes lines.
    BenchConsole console(settings.out, live, InitialSlots(devices), clock);
    BenchConsole traceConsole(settings.err, false, {}, clock);

    const std::vector<DeviceResult> results = RunAll(MakeJobs(context, devices, console, traceConsole), console, live);
    const int exitCode = Summarize(context, results, console, traceConsole);
    if (settings.expect > 0 && context.mode != OutputMode::Json) {
        // The count from before the run plus this run's successes: 40 before and 3 of 4 devices
        // now gives 43.
        uint64_t good = settings.lotGoodBefore;
        for (const DeviceResult& result : results) good += result.outcome.kind == UpdateOutcomeKind::Success ? 1 : 0;
        console.WriteLine(LotProgressText(context.record.lot, good, settings.expect));
    }
    // Has to come before OutputFailed is asked, because a line still queued may yet fail to write.
    console.Drain();
    traceConsole.Drain();
    const int checked = WithOutputCheck(exitCode, console.OutputFailed(), TerminalHungUp());
    if (checked != exitCode) {
        // Written straight to the stream, which is in order only because the trace console is
        // already drained.
        std::fprintf(settings.err, "%s: Error: could not write the bench's output\n", context.programName.c_str());
    }
    return checked;
}

namespace {

// The model guard over a bench's ports: a port named with --port for the
// other model refuses the whole start (nothing is run), unless forced; the
// pick of --all never takes such a port, and says which it left out.
int GuardBenchPorts(BenchPlan& plan, const CliOptions& options, const DeviceModel& model,
                    const std::vector<PortEntry>& listed, const std::string& programName)
{
    if (options.allPorts) {
        for (const std::string& line : LeftOutByModel(listed, model)) {
            std::fprintf(stderr, "%s: %s\n", programName.c_str(), line.c_str());
        }
        // Success here means that the start may go on, not that anything was programmed.
        return kExitSuccess;
    }
    for (BenchDevice& device : plan.devices) {
        const ModelGuardVerdict guard =
            GuardNamedPort(device.port.path, device.friendlyName, model, options.forceModelMismatch);
        // The first refused port ends the check, before any job exists.
        if (guard.refused) {
            return ReportNotRun(programName, options.json, UpdateOutcomeKind::PortError, kExitUsage,
                                kErrorPrefix + guard.message);
        }
        // Empty when nothing was forced; MakeJobs passes it on to the device's request.
        device.forcedModelMismatch = guard.forcedModel;
        if (!guard.forcedModel.empty()) {
            std::fprintf(stderr, "%s: %s\n", programName.c_str(),
                         ForcedMismatchWarning(device.port.path, guard.forcedModel, model).c_str());
        }
    }
    return kExitSuccess;
}

}  // namespace

int ProgramBench(const CliOptions& options, RunContext& context)
{
    const DeviceModel& model = context.model;
    // Listed once, so the plan, the friendly names and the report of left-out ports all rest on
    // the same list.
    const std::vector<PortEntry> listed = CollectSystemPorts();
    BenchPlan plan = PlanBench(options.portPaths, options.allPorts, model.name, listed, kSystemSysfsRoot);
    if (!plan.ok) {
        ReportNotRun(context.programName, context.json, UpdateOutcomeKind::PortError, plan.exitCode, plan.error);
        if (plan.exitCode == kExitUsage) std::fprintf(stderr, "Try '%s --help'.\n", context.programName.c_str());
        return plan.exitCode;
    }
    const int guardExit = GuardBenchPorts(plan, options, model, listed, context.programName);
    if (guardExit != kExitSuccess) return guardExit;
    // Comes after the plan and the guard, so a refused start opens no records.
    const int openExit = OpenRecords(context, options.logPath);
    if (openExit != kExitSuccess) return openExit;

    if (context.mode != OutputMode::Json) {
        std::printf("Programming %zu %s devices at once (%s)\n", plan.devices.size(), model.name,
                    FirmwareLabel(model).c_str());
        // Flushed at once so that the heading is out before the console's writer thread starts.
        std::fflush(stdout);
    }
    if (context.beforeRun) context.beforeRun();
    BenchSettings settings;
    settings.context = &context;
    settings.expect = options.expect;
    // Counted before the run, because RunBench adds this run's successes itself and would
    // otherwise risk counting them twice.
    if (options.expect > 0) settings.lotGoodBefore = GoodUnitsInLog(options.logPath, options.lot);
    return RunBench(settings, plan.devices);
}

}  // namespace norvane
