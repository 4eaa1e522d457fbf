#include "cli/single/SingleRun.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/output/AsyncWriter.h"
#include "cli/ports/ModelGuard.h"
#include "cli/ports/PortChoice.h"
#include "cli/ports/PortHints.h"
#include "cli/run/PortSource.h"
#include "cli/ConsoleControl.h"
#include "cli/output/PrintableText.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/FinalExitCode.h"
#include "cli/run/ResultReport.h"
#include "cli/single/TerminalSink.h"
#include "serial/SysfsRoot.h"
#include "update/UpdateStatusTexts.h"

namespace norvane {

namespace {

// The one device's display: statuses and progress on the terminal sink,
// hints and trace lines on stderr, both through writer threads so that a
// slow or stopped terminal never holds up the engine between a reply and the
// next block.
class SingleDisplay final : public DeviceRunDisplay {
public:
    // Keeps references only, so the sink and the writer must outlive the display.
    SingleDisplay(TerminalSink& terminal, AsyncWriter& err) : terminal_(terminal), err_(err) {}

    void Hint(const std::string& line) override { err_.Write(line + "\n"); }
    void Status(const std::string& text, int32_t percent) override { terminal_.PostStatus(text, percent); }
    void Progress(uint32_t bytesSoFar, uint32_t total) override { terminal_.Progress(bytesSoFar, total); }
    void Result(const DeviceResult& result) override
    {
        // The final status is posted before the sink is told that the run is finished, so that it
        // is still shown as part of the run.
        terminal_.PostStatus(result.outcome.statusText, result.finalPercent);
        terminal_.Finished();
    }

private:
    TerminalSink& terminal_;
    AsyncWriter& err_;
};

void PrintHints(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

// Fails before any run: no port for the model.
int ReportNoPort(const RunContext& context, const std::vector<PortEntry>& seen)
{
    const DeviceModel& model = context.model;
    const std::string message = std::string(kErrorPrefix) + "no port whose name begins with " + model.name +
                                " was found; name one with --port PATH (see --list-ports)";
    ReportNotRun(context.programName, context.json, UpdateOutcomeKind::PortError, kExitPort, message);
    PrintHints(NoPortHints(seen, SystemHintSources()));
    return kExitPort;
}

// What the terminal says once the device's result is shown; the exit code.
int ReportAfterRun(const DeviceResult& result, bool json, const std::string& programName)
{
    const int exitCode = SingleExitCode(result);
    if (result.RecordLost()) {
        std::fprintf(stderr, "%s: Error: %s\n", programName.c_str(), result.logError.c_str());
    }
    const UpdateOutcome& outcome = result.outcome;
    if (json) std::printf("%s\n", ResultJson(outcome, exitCode, result.note).c_str());
    // Which command or block the device refused, or that a write failed.
    if (!outcome.engineMessage.empty()) std::fprintf(stderr, "%s\n", outcome.engineMessage.c_str());
    // Why, and what to do: the line the window shows too.
    if (outcome.kind != UpdateOutcomeKind::Interrupted) {
        const std::string reason = FailureReason(outcome, result.port);
        if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
        const std::string advice = TerminalPortAdvice(outcome, result.port);
        if (!advice.empty()) std::fprintf(stderr, "%s\n", advice.c_str());
    }
    const bool silent = outcome.kind == UpdateOutcomeKind::Timeout && !outcome.lineLost;
    if (outcome.kind == UpdateOutcomeKind::PortError || silent) {
        const PortTrouble trouble =
            outcome.kind == UpdateOutcomeKind::Timeout ? PortTrouble::DeviceSilent : PortTrouble::NotOpened;
        PrintHints(PortTroubleHints(trouble, outcome.portFailure, result.port, SystemHintSources()));
    }
    if (!result.note.empty()) std::fprintf(stderr, "%s\n", result.note.c_str());
    return exitCode;
}

// Standard output that did not take everything (--json > /dev/full) is a
// failure of the run's report; said on stderr, and the exit code says it.
// `settledFailed`: the output had failed already when the outcome was
// settled, and the exit code says so.
int CheckOutput(int exitCode, bool writerFailed, bool settledFailed, const std::string& programName)
{
    const bool failed = std::fflush(stdout) != 0 || std::ferror(stdout) != 0 || writerFailed;
    const int checked = WithOutputCheck(exitCode, failed, TerminalHungUp());
    if (checked != exitCode || settledFailed) {
        std::fprintf(stderr, "%s: Error: could not write to standard output\n", programName.c_str());
    }
    return checked;
}

}  // namespace

int ProgramSingle(const CliOptions& options, RunContext& context)
{
    const DeviceModel& model = context.model;
    std::string portPath = options.portPath;
    if (portPath.empty()) {
        const std::vector<PortEntry> ports = CollectSystemPorts();
        const int index = FindPortForModel(ports, model.name);
        if (index < 0) return ReportNoPort(context, ports);
        portPath = ports[static_cast<size_t>(index)].Path;
    }
    const PortIdentity port = IdentifyPort(portPath, kSystemSysfsRoot);
    const std::string listedName = ListedNameOf(port, CollectSystemPorts(), kSystemSysfsRoot);
    // A port named for the other model: refused before anything is opened.
    const ModelGuardVerdict guard = GuardNamedPort(portPath, listedName, model, options.forceModelMismatch);
    if (guard.refused) {
        return ReportNotRun(context.programName, context.json, UpdateOutcomeKind::PortError, kExitUsage,
                            kErrorPrefix + guard.message);
    }
    const int openExit = OpenRecords(context, options.logPath);
    if (openExit != kExitSuccess) return openExit;
    DeviceRunRequest request = context.Request();
    request.port = port;
    request.forcedModelMismatch = guard.forcedModel;
    if (!guard.forcedModel.empty()) {
        std::fprintf(stderr, "%s: %s\n", context.programName.c_str(),
                     ForcedMismatchWarning(portPath, guard.forcedModel, model).c_str());
    }
    if (context.record.log != nullptr) request.friendlyName = listedName;

    Clock& clock = context.GetClock();
    AsyncWriter stdoutWriter(stdout);
    AsyncWriter stderrWriter(stderr);
    TerminalSink terminal(stdout, context.mode, clock, &stdoutWriter);
    terminal.SetColumns(context.columns);
    terminal.SetQuiet(context.quiet);
    SingleDisplay display(terminal, stderrWriter);
    if (context.trace) {
        request.trace = [&stderrWriter](const std::string& line) { stderrWriter.Write(line + "\n"); };
    }

    if (!context.json && !context.quiet) {
        std::printf("Programming %s on %s (%s)\n", model.name, PrintableText(portPath).c_str(),
                    FirmwareLabel(model).c_str());
        std::fflush(stdout);
    }
    // Output that has failed by the time the outcome is settled (--json | head -1)
    // turns the exit code into 1 before the record is written with it.
    bool settledFailed = false;
    request.settleExitCode = [&stdoutWriter, &settledFailed](int exitCode) {
        stdoutWriter.Drain();
        const bool failed = std::ferror(stdout) != 0 || stdoutWriter.Failed();
        const int checked = WithOutputCheck(exitCode, failed, TerminalHungUp());
        settledFailed = checked != exitCode;
        return checked;
    };
    if (context.beforeRun) context.beforeRun();
    // A pool of one: the device runs as each of a bench's does.
    std::vector<std::unique_ptr<DeviceJob>> jobs;
    jobs.push_back(std::make_unique<DeviceJob>());
    jobs.back()->request = std::move(request);
    jobs.back()->display = &display;
    const DeviceResult result = RunFixedList(std::move(jobs), 1).at(0);
    terminal.EndLine();
    stdoutWriter.Drain();
    stderrWriter.Drain();
    const int exitCode = ReportAfterRun(result, context.json, context.programName);
    return CheckOutput(exitCode, stdoutWriter.Failed(), settledFailed, context.programName);
}

}  // namespace norvane
