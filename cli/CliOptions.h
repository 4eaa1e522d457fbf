#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvane {

enum class CliCommand {
    Program,      // program one device (--model, optionally --port)
    ListPorts,    // --list-ports
    Help,         // --help
    Version,      // --version
    ExportImage,  // --export-image MODEL FILE
    Station,      // --station: program every allowed device plugged in, until Ctrl-C
    Doctor,       // --doctor: check the ports and the system, open nothing
};

struct CliOptions {
    CliCommand command = CliCommand::Program;
    int deviceIndex = -1;     // the model's index in kDeviceModels, -1 none given
    std::string portPath;     // empty: choose by model name; the first --port otherwise
    std::vector<std::string> portPaths;  // every --port, in order (several: a bench run)
    bool allPorts = false;    // --all: every listed port named after the model
    std::string logPath;      // --log FILE: append one JSON record per device run
    std::string lot;          // --lot NAME: the production lot, in every record
    uint64_t expect = 0;      // --expect N: good units the lot needs (bench, station); 0: not given
    bool stopWhenComplete = false;  // --stop-when-complete: the station ends when the lot is
    std::string exportPath;   // --export-image FILE
    bool quiet = false;       // plain status lines even on a terminal
    bool json = false;        // JSON objects on stdout
    bool trace = false;       // frames and received bytes on stderr
    // --force-model-mismatch: program a port named for the other model anyway.
    bool forceModelMismatch = false;
    // The station (--station) and the doctor (--doctor).
    std::vector<std::string> allowRules;  // --allow RULE, as given
    int maxParallel = 0;      // --max-parallel N; 0: the default
    std::string slotsPath;    // --slots FILE
};

struct CliParseResult {
    bool ok = false;
    CliOptions options;
    std::string error;  // one line saying what is wrong, when !ok
};

// Parses the arguments after the program name. Options take their value as
// the next argument or after '=' (--port=/dev/ttyUSB0).
CliParseResult ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText(const std::string& programName);

}  // namespace norvane
