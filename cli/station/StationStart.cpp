// norvane-flash --station: from the command line to a running station.
#include <cstdio>

#include "cli/output/PrintableText.h"
#include "cli/ports/PortIdentity.h"
#include "cli/run/ExitCodes.h"
#include "firmware/FirmwareFacts.h"
#include "cli/run/ResultReport.h"
#include "cli/station/StationRunner.h"

namespace norvane {

int ProgramStation(const CliOptions& options, RunContext& context)
{
    const DeviceModel& model = context.model;
    const std::string& programName = context.programName;
    StationSettings settings;
    settings.context = &context;
    for (const std::string& text : options.allowRules) {
        AllowRule rule;
        std::string error;
        if (!ParseAllowRule(text, rule, error)) {
            std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", programName.c_str(), PrintableText(error).c_str(),
                         programName.c_str());
            return kExitUsage;
        }
        settings.allow.push_back(rule);
    }
    if (!options.slotsPath.empty()) {
        std::string error;
        if (!settings.slots.Load(options.slotsPath, error)) {
            std::fprintf(stderr, "%s: %s\n", programName.c_str(), error.c_str());
            return kExitUsage;
        }
    }
    const int openExit = OpenRecords(context, options.logPath);
    if (openExit != kExitSuccess) return openExit;
    settings.maxParallel = options.maxParallel > 0 ? options.maxParallel : kDefaultMaxParallel;
    if (context.mode != OutputMode::Json) {
        std::printf("Station: programming every %s plugged in (%s), %d at once; Ctrl-C ends it\n", model.name,
                    FirmwareLabel(model).c_str(), settings.maxParallel);
        std::fflush(stdout);
    }
    if (context.beforeRun) context.beforeRun();
    return RunStation(std::move(settings));
}

}  // namespace norvane
