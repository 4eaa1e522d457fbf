// norvane-flash: the terminal front end. The update job drives the run; this
// file only picks the port, wires the sink, the trace and Ctrl-C, and turns
// the outcome into an exit code.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/AsyncWriter.h"
#include "cli/CliOptions.h"
#include "cli/ConsoleControl.h"
#include "cli/DeviceStateTracker.h"
#include "cli/ExitCodes.h"
#include "cli/FlashImage.h"
#include "cli/JsonWriter.h"
#include "cli/PortChoice.h"
#include "cli/ResultReport.h"
#include "cli/TerminalSink.h"
#include "cli/TraceFormat.h"
#include "common/Exception.h"
#include "firmware/FirmwareCatalogue.h"
#include "serial/LatencyTimer.h"
#include "update/UpdateJob.h"
#include "update/UpdateStatusTexts.h"

#ifndef NORVANE_VERSION
#define NORVANE_VERSION "0.0.0"
#endif

namespace norvane {
namespace {

constexpr const char* kProgramName = "norvane-flash";
// Replies in a whole run (each block and command gets one): about 250 for a
// ZKS-310, 290 for a ZKM-420; what a slow adapter timer costs is counted on it.
constexpr uint32_t kRepliesPerRun = 250;

std::atomic<bool> g_cancelRequested{false};

uint64_t MillisecondsSinceStart()
{
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

std::string VersionText(const FW_Entry& entry)
{
    return std::to_string(entry.major) + "." + std::to_string(entry.minor) + "." + std::to_string(entry.patch);
}

std::string FirmwareLabel(int deviceIndex)
{
    std::string label = "firmware " + VersionText(BuiltInFirmware()[static_cast<size_t>(deviceIndex)]);
    if (BuiltInFirmwareIsStandIn()) label += ", stand-in test firmware";
    return label;
}

// Forwards the job's reports to the terminal sink and to the device-state tracker.
class RunSink : public UpdateStatusSink {
public:
    RunSink(TerminalSink& terminal, DeviceStateTracker& tracker) : terminal_(terminal), tracker_(tracker) {}
    void PostStatus(const std::string& text, int32_t percent) override
    {
        tracker_.OnStatus(text);
        terminal_.PostStatus(text, percent);
    }
    void Progress(uint32_t bytesSoFar, uint32_t total) override { terminal_.Progress(bytesSoFar, total); }
    void Outcome(const UpdateOutcome& outcome) override { terminal_.Outcome(outcome); }
    void Finished() override { terminal_.Finished(); }

private:
    TerminalSink& terminal_;
    DeviceStateTracker& tracker_;
};

int ShowVersion()
{
    std::printf("%s %s\n", kProgramName, NORVANE_VERSION);
    std::printf("Built-in firmware:\n");
    for (int index = kDeviceIndexZKS310; index <= kDeviceIndexZKM420; ++index) {
        std::printf("  %s  %s\n", ModelNameForIndex(index).c_str(),
                    VersionText(BuiltInFirmware()[static_cast<size_t>(index)]).c_str());
    }
    if (BuiltInFirmwareIsStandIn()) {
        std::printf("These are stand-in test firmware packages, not real device firmware.\n");
    }
    return kExitSuccess;
}

int ListPorts(const CliOptions& options)
{
    const std::vector<PortEntry> ports = CollectSystemPorts();
    if (!options.json) {
        std::fputs(FormatPortList(ports).c_str(), stdout);
        return kExitSuccess;
    }
    for (const auto& port : ports) {
        JsonObject object;
        object.Add("event", "port").Add("path", port.Path).Add("name", port.FriendlyName)
            .Add("model", ModelPrefixOf(port.FriendlyName));
        std::printf("%s\n", object.Text().c_str());
    }
    return kExitSuccess;
}

int ExportImage(const CliOptions& options)
{
    std::vector<uint8_t> flash;
    try {
        flash = BuildFlashImage(BuiltInFirmware()[static_cast<size_t>(options.deviceIndex)]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: Error: %s\n", kProgramName, error.what());
        return kExitPackage;
    }
    std::FILE* file = std::fopen(options.exportPath.c_str(), "wb");
    bool written = file != nullptr && std::fwrite(flash.data(), 1, flash.size(), file) == flash.size();
    if (file != nullptr && std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "%s: cannot write %s\n", kProgramName, options.exportPath.c_str());
        return kExitInternal;
    }
    std::printf("Flash image of %s (%s): %zu bytes, 0x%05X..0x%05X, written to %s\n",
                ModelNameForIndex(options.deviceIndex).c_str(), FirmwareLabel(options.deviceIndex).c_str(),
                flash.size(), kFlashBaseAddress, kFlashBaseAddress + kFlashSizeBytes - 1,
                options.exportPath.c_str());
    return kExitSuccess;
}

// Fails before any run: no port for the model.
int ReportNoPort(const CliOptions& options, const std::string& model)
{
    const std::string message = std::string(kErrorPrefix) + "no port whose name begins with " + model +
                                " was found; name one with --port PATH (see --list-ports)";
    if (options.json) {
        UpdateOutcome outcome;
        outcome.kind = UpdateOutcomeKind::PortError;
        outcome.statusText = message;
        std::printf("%s\n", ResultJson(outcome, kExitPort, {}).c_str());
    }
    std::fprintf(stderr, "%s: %s\n", kProgramName, message.c_str());
    return kExitPort;
}

OutputMode ChooseOutputMode(const CliOptions& options)
{
    if (options.json) return OutputMode::Json;
    // The trace goes to stderr line by line; a redrawn line would tear it.
    if (options.quiet || options.trace || !StdoutIsTerminal()) return OutputMode::Plain;
    return OutputMode::Live;
}

int Program(const CliOptions& options)
{
    const std::string model = ModelNameForIndex(options.deviceIndex);
    std::string portPath = options.portPath;
    if (portPath.empty()) {
        const std::vector<PortEntry> ports = CollectSystemPorts();
        const int index = FindPortForModel(ports, model);
        if (index < 0) return ReportNoPort(options, model);
        portPath = ports[static_cast<size_t>(index)].Path;
    }

    // Output leaves through writer threads, so a slow or stopped terminal never
    // holds up the engine between a reply and the next block.
    AsyncWriter stdoutWriter(stdout);
    AsyncWriter stderrWriter(stderr);
    TerminalSink terminal(stdout, ChooseOutputMode(options),
                          [] { return static_cast<uint32_t>(MillisecondsSinceStart()); }, &stdoutWriter);
    DeviceStateTracker tracker;
    RunSink sink(terminal, tracker);

    UpdateRequest request;
    request.deviceIndex = options.deviceIndex;
    request.portPath = portPath;
    request.cancel = &g_cancelRequested;
    const bool trace = options.trace;
    request.sendTrace = [&tracker, &stderrWriter, trace](const uint8_t* bytes, int32_t length) {
        tracker.OnWrite(bytes, length);
        if (trace) {
            stderrWriter.Write(TraceLine(MillisecondsSinceStart(), "TX", HexBytes(bytes, length)) + "\n");
        }
    };
    if (trace) {
        request.receiveTrace = [&stderrWriter](const char* line) {
            stderrWriter.Write(TraceLine(MillisecondsSinceStart(), "RX", line ? line : "") + "\n");
        };
    }

    if (!options.json) {
        std::printf("Programming %s on %s (%s)\n", model.c_str(), portPath.c_str(),
                    FirmwareLabel(options.deviceIndex).c_str());
        std::fflush(stdout);
    }
    // A USB adapter that holds replies back costs its timer on every block;
    // lowered where this process may, else named once.
    const std::string latencyHint = LatencyTimerHint(LowerLatencyTimer(portPath), kRepliesPerRun);
    if (!latencyHint.empty()) {
        std::fprintf(stderr, "%s\n", latencyHint.c_str());
    }

    InstallInterruptHandlers(g_cancelRequested, kExitInterrupted);
    RunUpdate(request, sink);
    terminal.EndLine();
    stdoutWriter.Drain();
    stderrWriter.Drain();

    UpdateOutcome outcome = terminal.HasOutcome() ? terminal.LastOutcome() : UpdateOutcome{};
    if (!terminal.HasOutcome()) outcome.statusText = terminal.LastStatus();
    // A run that did not succeed after Ctrl-C counts as interrupted, whatever
    // the engine made of it.
    if (g_cancelRequested.load() && outcome.kind != UpdateOutcomeKind::Success) {
        outcome.kind = UpdateOutcomeKind::Interrupted;
    }
    const int exitCode = ExitCodeForOutcome(outcome.kind);

    std::string note;
    if (outcome.kind == UpdateOutcomeKind::Interrupted) {
        note = tracker.InterruptionNote() + " The port was released.";
    }
    const std::string portReason = PortFailureExplanation(outcome, portPath);
    if (options.json) {
        std::printf("%s\n", ResultJson(outcome, exitCode, note).c_str());
    }
    if (!portReason.empty()) std::fprintf(stderr, "%s\n", portReason.c_str());
    if (!note.empty()) std::fprintf(stderr, "%s\n", note.c_str());
    std::fflush(stdout);
    return exitCode;
}

int Main(int argc, char** argv)
{
    MillisecondsSinceStart();
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CliParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgramName, parsed.error.c_str(), kProgramName);
        return kExitUsage;
    }
    const CliOptions& options = parsed.options;
    switch (options.command) {
    case CliCommand::Help: std::fputs(UsageText(kProgramName).c_str(), stdout); return kExitSuccess;
    case CliCommand::Version: return ShowVersion();
    case CliCommand::ListPorts: return ListPorts(options);
    case CliCommand::ExportImage: return ExportImage(options);
    case CliCommand::Program: return Program(options);
    }
    return kExitInternal;
}

}  // namespace
}  // namespace norvane

int main(int argc, char** argv)
{
    try {
        return norvane::Main(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "norvane-flash: internal error: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "norvane-flash: internal error\n");
    }
    return norvane::kExitInternal;
}
