// norvane-flash --station: from the command line to a running station.
#include <cstdio>

#include "cli/output/PrintableText.h"
#include "cli/ports/PortIdentity.h"
#include "cli/run/ExitCodes.h"
#include "cli/run/FirmwareFacts.h"
#include "cli/run/ResultReport.h"
#include "cli/station/StationRunner.h"

namespace norvane {

int ProgramStation(const CliOptions& options, const FrontEnd& frontEnd)
{
    const DeviceModel& model = *ModelAt(options.deviceIndex);
    StationSettings settings;
    for (const std::string& text : options.allowRules) {
        AllowRule rule;
        std::string error;
        if (!ParseAllowRule(text, rule, error)) {
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", frontEnd.programName.c_str(), PrintableText(error).c_str(),
                         frontEnd.programName.c_str());
            return kExitUsage;
        }
        settings.allow.push_back(rule);
    }
    if (!options.slotsPath.empty()) {
        std::string error;
        if (!settings.slots.Load(options.slotsPath, error)) {
            std::fprintf(stderr, "%s: %s\n", frontEnd.programName.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    RunLog log;
    if (!options.logPath.empty()) {
        const int logExit = OpenRunLogOrReport(log, options.logPath, options.json, frontEnd.programName);
        if (logExit != kExitSuccess) return logExit;
    }
    settings.deviceIndex = model.index;
    settings.mode = frontEnd.mode;
    settings.quiet = frontEnd.quiet;
    settings.cancel = frontEnd.cancel;
    settings.log = log.IsOpen() ? &log : nullptr;
    settings.host = HostName();
    settings.firmware = DescribeFirmware(model.index);
    settings.maxParallel = options.maxParallel > 0 ? options.maxParallel : kDefaultMaxParallel;
    settings.trace = options.trace;
    settings.traceEpochMs = frontEnd.startMs;
    if (frontEnd.mode != OutputMode::Json) {
        std::printf("Station: programming every %s plugged in (%s), %d at once; Ctrl-C ends it\n", model.name,
                    FirmwareLabel(model).c_str(), settings.maxParallel);
        std::fflush(stdout);
    }
    if (frontEnd.beforeRun) frontEnd.beforeRun();
    return RunStation(std::move(settings));
}

}  // namespace norvane
