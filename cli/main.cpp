// norvane-flash: the terminal front end. Parses the command line and hands
// the work to what does it: one device (single/), several at once (bench/),
// every device plugged in (station/), each a device run (run/) of the one
// update job; the pre-flight check (diagnostics/doctor/); the report over the
// run records (report/); the port list and the firmware export are answered here.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/ConsoleControl.h"
#include "cli/bench/BenchRunner.h"
#include "cli/files/RegularFile.h"
#include "cli/output/PrintableText.h"
#include "cli/ports/PortChoice.h"
#include "cli/run/ExitCodes.h"
#include "firmware/FirmwareFacts.h"
#include "firmware/FlashImage.h"
#include "cli/run/RunContext.h"
#include "cli/single/SingleRun.h"
#include "cli/station/StationConfig.h"
#include "cli/station/StationRunner.h"
#include "cli/doctor/DoctorCommand.h"
#include "cli/report/ReportCommand.h"
#include "firmware/DeviceModels.h"
#include "serial/Clock.h"

#ifndef NORVANE_VERSION
// Used only when the build defines no NORVANE_VERSION. It has to be a string literal, as
// ShowVersion prints it with %s.
#define NORVANE_VERSION "0.0.0"
#endif

namespace norvane {
namespace {

constexpr const char* kProgramName = "norvane-flash";

// One flag for the whole process: the run context points to it and the interrupt handlers get a
// reference to it. At namespace scope it outlives each RunContext, so neither is left dangling.
std::atomic<bool> g_cancelRequested{false};

int ShowVersion()
{
    std::printf("%s %s\n", kProgramName, NORVANE_VERSION);
    std::printf("Built-in firmware:\n");
    for (const DeviceModel& model : kDeviceModels) {
        std::printf("  %s  %s\n", model.name, BuiltInVersionText(model).c_str());
    }
    if (BuiltInFirmwareIsStandIn()) {
        std::printf("These are stand-in test firmware packages, not real device firmware.\n");
    }
    return kExitSuccess;
}

// Both forms rely on identities[i] belonging to ports[i], which holds because IdentifyPorts adds
// exactly one identity per port, in order. With no ports the text form says so, while --json
// prints nothing at all; both count as success.
int ListPorts(const CliOptions& options)
{
    const std::vector<PortEntry> ports = CollectSystemPorts();
    const std::vector<PortIdentity> identities = IdentifyPorts(ports);
    if (!options.json) {
        std::fputs(FormatPortList(ports, identities).c_str(), stdout);
        return kExitSuccess;
    }
    for (size_t i = 0; i < ports.size(); ++i) {
        std::printf("%s\n", PortJson(ports[i], identities[i]).c_str());
    }
    return kExitSuccess;
}

// Builds the whole image in memory before the output file is touched, so a package that cannot be
// built leaves a file already at exportPath as it was. deviceIndex must name a model by now,
// because the result of ModelAt is dereferenced at once.
int ExportImage(const CliOptions& options)
{
    const DeviceModel& model = *ModelAt(options.deviceIndex);
    std::vector<uint8_t> flash;
    // Caught here and not in main(), so that a package failure ends with kExitPackage and not with
    // the general kExitInternal.
    try {
        flash = BuildFlashImage(BuiltInFirmware()[static_cast<size_t>(model.index)]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: Error: %s\n", kProgramName, error.what());
        return kExitPackage;
    }
    std::string reason;
    const FileResult written = WriteRegularFile(options.exportPath, flash, reason);
    if (written != FileResult::Done) {
        std::fprintf(stderr, "%s: Error: cannot write %s: %s\n", kProgramName,
                     PrintableText(options.exportPath).c_str(), reason.c_str());
        // A path that is not a regular file is the user's choice of argument, hence the usage
        // code; other write failures get the internal one.
        return written == FileResult::NotARegularFile ? kExitUsage : kExitInternal;
    }
    // The second address is the last byte of the image, not the one after it: a base of 0x8000
    // with a size of 0x1000 would print 0x08000..0x08FFF.
    std::printf("Flash image of %s (%s): %zu bytes, 0x%05X..0x%05X, written to %s\n", model.name,
                FirmwareLabel(model).c_str(), flash.size(), kFlashBaseAddress,
                kFlashBaseAddress + kFlashSizeBytes - 1, PrintableText(options.exportPath).c_str());
    return kExitSuccess;
}

// The order of the tests is the precedence: --json wins over --quiet and --trace, and Live is left
// only for a terminal with none of the three.
OutputMode ChooseOutputMode(const CliOptions& options)
{
    if (options.json) return OutputMode::Json;
    // The trace goes to stderr line by line; a redrawn line would tear it.
    if (options.quiet || options.trace || !StdoutIsTerminal()) return OutputMode::Plain;
    return OutputMode::Live;
}

// Fills one context for whichever runner takes the job. The station flag is tested first, so a
// station start with several ports still goes to the station. Otherwise two or more port paths, or
// --all with any number of ports, go to the bench; one path or none goes to the single run.
int Program(const CliOptions& options, uint32_t startMs, bool station)
{
    RunContext context(*ModelAt(options.deviceIndex));
    context.programName = kProgramName;
    context.mode = ChooseOutputMode(options);
    context.json = options.json;
    context.cancel = &g_cancelRequested;
    // Only stored here: the handlers are installed when the callback is called, not when the
    // context is built. The lambda needs no capture, since the flag it passes on is not a local.
    context.beforeRun = [] { InstallInterruptHandlers(g_cancelRequested, kExitInterrupted); };
    context.clock = &SystemClock();
    context.columns = StdoutColumns;
    context.quiet = options.quiet;
    // Taken on entry to Main, so trace times also count the config expansion and the parsing that
    // came before the run.
    context.traceEpochMs = startMs;
    context.trace = options.trace;
    context.record.lot = options.lot;  // --lot: in every record of this start
    if (station) return ProgramStation(options, context);
    if (options.portPaths.size() > 1 || options.allPorts) return ProgramBench(options, context);
    return ProgramSingle(options, context);
}

// The order matters: the clock is read first, config files are expanded next, and only then are
// the arguments looked at, so options that come from a config file are treated like typed ones.
// Errors in either step go to stderr with a hint at --help and end with kExitUsage, before a port
// is looked for.
int Main(int argc, char** argv)
{
    const uint32_t startMs = SystemClock().NowMs();
    // Skips the program name. argc may be 0, and then argv + 0 to argv + 0 is an empty range; a
    // plain argv + 1 would start behind the end.
    const ConfigExpansion expanded =
        ExpandConfigFiles(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    if (!expanded.ok) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgramName, expanded.error.c_str(), kProgramName);
        return kExitUsage;
    }
    // The report command takes the raw expanded arguments, so this test has to come before
    // ParseCommandLine, which would otherwise be handed the report's own arguments.
    if (IsReportCommand(expanded.args)) return RunReportCommand(expanded.args, kProgramName);
    const CliParseResult parsed = ParseCommandLine(expanded.args);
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
    case CliCommand::Program: return Program(options, startMs, false);
    case CliCommand::Station: return Program(options, startMs, true);
    case CliCommand::Doctor: return RunDoctorCommand(options.deviceIndex, options.portPaths, options.json);
    }
    // Each case above returns, so this is reached only by a command value that has no case. A new
    // CliCommand needs its own case, or it ends here without a message.
    return kExitInternal;
}

}  // namespace
}  // namespace norvane

// The last stop for exceptions: one that left main would terminate the process without a message
// of ours or a defined exit code. Both handlers fall through to the same kExitInternal.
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
