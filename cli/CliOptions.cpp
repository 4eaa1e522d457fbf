/*
 * Turns the argument list into a CliOptions in two stages. A loop reads one argument at a time,
 * asks the option table whether it takes a value, and stores or refuses it; the checks after the
 * loop then refuse combinations that do not fit the chosen command. Those checks wait until
 * everything is read, so "--lot A --station" and "--station --lot A" are judged alike. The first
 * problem ends parsing through Fail. The usage text joins a synopsis written here with option and
 * exit code texts from elsewhere.
 */
#include "cli/CliOptions.h"

#include "cli/OptionTable.h"
#include "cli/docs/OptionDocs.h"
#include "cli/output/PrintableText.h"

#include "firmware/DeviceModels.h"
#include "serial/NetworkPortAddress.h"

namespace norvane {

namespace {

// Splits "--name=value" into name and value; `hasValue` tells whether '=' was there.
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue)
{
    // The first '=' splits, so "--port=a=b" gives the value "a=b". Only names starting with "--"
    // are split: "-q=1" stays whole. "--log=" counts as having a value, an empty one, so the next
    // argument is not taken for it.
    const auto eq = arg.find('=');
    hasValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
}

// One position shared by the parsing loop and the options that take values, so an argument taken
// as a value is not read again as an option.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
    bool Done() const { return next_ >= args_.size(); }
    // Has no bounds check: call it only while Done() is false.
    const std::string& Next() { return args_[next_++]; }
    // Takes the next argument as it stands, even one that begins with a dash. At the end of the
    // list it returns false and leaves `value` as it was.
    bool TakeValue(std::string& value)
    {
        if (Done()) return false;
        value = Next();
        return true;
    }

private:
    // Held by reference, so the vector must outlive the reader.
    const std::vector<std::string>& args_;
    size_t next_ = 0;
};

constexpr int kMaxParallelLimit = 64;

// Changes `value` only on success; 0 is refused, which lets 0 in the options mean "not given".
bool ParseMaxParallel(const std::string& text, int& value)
{
    // Two digits at most keep the number below 100, so it cannot overflow; "064" is refused for
    // its length, "99" by the range check below.
    if (text.empty() || text.size() > 2) return false;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > kMaxParallelLimit) return false;
    value = number;
    return true;
}

// A lot's name goes into every record and onto the screen: printable ASCII
// and UTF-8, no control characters.
bool IsLotName(const std::string& text)
{
    // The limit counts bytes, so a name of two-byte UTF-8 letters reaches it at 32 letters.
    if (text.empty() || text.size() > 64) return false;
    // Unsigned, because where char is signed the bytes of a UTF-8 letter would be negative and
    // fail the test for control characters.
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

bool ParseExpected(const std::string& text, uint64_t& value)
{
    // Ten digits are needed for 1000000000 itself. The largest number that gets through,
    // 9999999999, still fits in 64 bits and is then refused by the range check.
    if (text.empty() || text.size() > 10) return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number < 1 || number > 1000000000) return false;
    value = number;
    return true;
}

// The result carries default options, not those read so far; `ok` stays false from its initial
// value.
CliParseResult Fail(std::string error)
{
    CliParseResult result;
    result.error = std::move(error);
    return result;
}

// `command` starts as Program, so it cannot tell whether a command was given; `commandSet` does.
// Repeating a command is accepted ("--help -h"), two different ones are not.
bool SetCommand(CliOptions& options, bool& commandSet, CliCommand command)
{
    if (commandSet && options.command != command) return false;
    options.command = command;
    commandSet = true;
    return true;
}

// Part names are taken in any case, as peers take them.
int IndexOfTypedModel(const std::string& model)
{
    const DeviceModel* found = FindModelAnyCase(model);
    // The same -1 as "no model given", so callers must test it at once to report an unknown model.
    return found != nullptr ? found->index : -1;
}

std::string UnknownModelError(const std::string& model)
{
    return "unknown model '" + PrintableText(model) + "' (use " + ModelNameList(" or ") + ")";
}

}  // namespace

CliParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    CliOptions options;
    bool commandSet = false;
    bool portGiven = false;
    bool logGiven = false;
    ArgumentReader reader(args);

    while (!reader.Done()) {
        std::string name;
        std::string value;
        bool inlineValue = false;
        SplitOption(reader.Next(), name, value, inlineValue);

        const OptionRow* option = FindOption(name);
        // Unknown names without a leading dash go on: "/?" has a branch below, and the rest end as
        // unexpected arguments.
        if (option == nullptr && name.rfind("-", 0) == 0) return Fail("unknown option " + PrintableText(name));
        const bool takesValue = option != nullptr && OptionTakesValue(*option);
        if (inlineValue && !takesValue) return Fail("option " + PrintableText(name) + " takes no value");
        // From here on `value` is filled for every option that takes one, but it may be empty, so
        // the branches check that themselves.
        if (takesValue && !inlineValue && !reader.TakeValue(value)) {
            return Fail("option " + PrintableText(name) + " needs a value");
        }

        if (name == "--model") {
            // --export-image stores its model in the same field, so this also refuses the two
            // options together.
            if (options.deviceIndex >= 0) return Fail("--model given twice");
            options.deviceIndex = IndexOfTypedModel(value);
            if (options.deviceIndex < 0) return Fail(UnknownModelError(value));
        } else if (name == "--port") {
            if (value.empty()) return Fail("--port needs a device path");
            // Parsed only to report a malformed network address now; the path is kept as typed.
            NetworkPortAddress address;
            std::string problem;
            if (IsNetworkPortPath(value) && !ParseNetworkPortAddress(value, address, &problem)) {
                return Fail("--port " + PrintableText(value) + ": " + PrintableText(problem));
            }
            if (!portGiven) options.portPath = value;
            options.portPaths.push_back(value);
            portGiven = true;
        } else if (name == "--all") {
            options.allPorts = true;
        } else if (name == "--log") {
            if (logGiven) return Fail("--log given twice");
            if (value.empty()) return Fail("--log needs a file name");
            options.logPath = value;
            logGiven = true;
        } else if (name == "--lot") {
            // A non-empty lot serves as the "already given" mark, which works because IsLotName
            // refuses an empty name.
            if (!options.lot.empty()) return Fail("--lot given twice");
            if (!IsLotName(value)) return Fail("--lot needs a name of 1 to 64 printable characters");
            options.lot = value;
        } else if (name == "--expect") {
            if (!ParseExpected(value, options.expect)) {
                return Fail("--expect needs a number of good units from 1 to 1000000000");
            }
        } else if (name == "--stop-when-complete") {
            options.stopWhenComplete = true;
        } else if (name == "--list-ports") {
            if (!SetCommand(options, commandSet, CliCommand::ListPorts)) return Fail("conflicting commands");
        } else if (name == "--help" || name == "-h" || name == "/?") {
            // "/?" as Windows programs take it.
            if (!SetCommand(options, commandSet, CliCommand::Help)) return Fail("conflicting commands");
        } else if (name == "--version") {
            if (!SetCommand(options, commandSet, CliCommand::Version)) return Fail("conflicting commands");
        } else if (name == "--export-image") {
            if (!SetCommand(options, commandSet, CliCommand::ExportImage)) return Fail("conflicting commands");
            std::string model;
            // The model must be read before the file; || keeps that order and stops at the first
            // one absent.
            if (!reader.TakeValue(model) || !reader.TakeValue(options.exportPath)) {
                return Fail("--export-image needs a model and a file");
            }
            if (options.deviceIndex >= 0) return Fail("--model given twice");
            options.deviceIndex = IndexOfTypedModel(model);
            if (options.deviceIndex < 0) return Fail(UnknownModelError(model));
            if (options.exportPath.empty()) return Fail("--export-image needs a file name");
        } else if (name == "--station" || name == "--doctor") {
            const CliCommand command = name == "--station" ? CliCommand::Station : CliCommand::Doctor;
            if (!SetCommand(options, commandSet, command)) return Fail("conflicting commands");
        } else if (name == "--allow") {
            if (value.empty()) return Fail("--allow needs a rule");
            options.allowRules.push_back(value);
        } else if (name == "--max-parallel") {
            if (!ParseMaxParallel(value, options.maxParallel)) {
                return Fail("--max-parallel needs a number from 1 to " + std::to_string(kMaxParallelLimit));
            }
        } else if (name == "--slots") {
            if (value.empty() || !options.slotsPath.empty()) return Fail("--slots needs one file name");
            options.slotsPath = value;
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name == "--config") {
            // main.cpp puts a station's settings file in its place before the options are read.
            return Fail("--config FILE is read before the other options");
        } else if (name == "--force-model-mismatch") {
            options.forceModelMismatch = true;
        } else if (option != nullptr && option->modes == kModeReport) {
            // --report itself never comes here: the report reads its own command line.
            return Fail(name + " is only used with --report");
        } else if (option != nullptr) {
            // Reached when the table has an option with no branch above, so a new table row needs
            // a branch here too.
            return Fail("option " + name + " is not handled by this build");
        } else {
            return Fail("unexpected argument '" + PrintableText(name) + "'");
        }
    }

    // Help passes this and all later checks, so "--slots FILE --help" still shows the help; errors
    // found in the loop are reported even then.
    const bool stationOption = !options.allowRules.empty() || options.maxParallel > 0 || !options.slotsPath.empty();
    if (stationOption && options.command != CliCommand::Station && options.command != CliCommand::Help) {
        return Fail("--allow, --max-parallel and --slots are only used with --station");
    }
    const bool programs = options.command == CliCommand::Program || options.command == CliCommand::Station;
    if (options.command != CliCommand::Help) {
        if (!options.lot.empty() && !programs) return Fail("--lot is only used when programming");
        if (options.expect > 0 && options.lot.empty()) return Fail("--expect needs --lot: the lot whose units it counts");
        // "--port A --lot X --expect 100" is refused as a single run; a second --port or --all in
        // place of the port makes it a bench.
        const bool bench = options.command == CliCommand::Program && (options.portPaths.size() > 1 || options.allPorts);
        if (options.expect > 0 && options.command != CliCommand::Station && !bench) {
            return Fail("--expect is used with a bench (several --port, --all) or --station");
        }
        // Needing --expect also means needing --lot, by the check above.
        if (options.stopWhenComplete && (options.command != CliCommand::Station || options.expect == 0)) {
            return Fail("--stop-when-complete is used with --station and --expect");
        }
    }
    if (options.command == CliCommand::Station) {
        if (options.deviceIndex < 0) return Fail("--station needs --model " + ModelNameList(" or --model "));
        if (portGiven || options.allPorts) return Fail("--station watches every port: no --port or --all");
        if (options.forceModelMismatch) return Fail("--force-model-mismatch needs the port named with --port");
    } else if (options.command == CliCommand::Doctor) {
        // --lot, --expect and the station options were already refused above for this command.
        if (options.allPorts || logGiven || options.forceModelMismatch) {
            return Fail("--doctor takes only --model, --port and --json");
        }
    } else if (options.command == CliCommand::Program) {
        if (options.deviceIndex < 0) {
            return Fail(portGiven ? "--port needs --model"
                                  : "no model given (--model " + ModelNameList(" or --model ") + ")");
        }
        // Giving neither is allowed: portPath stays empty and the port is chosen by model name.
        if (options.allPorts && portGiven) return Fail("--all and --port exclude each other");
        // As --all excludes --port, this also refuses a forced mismatch with --all.
        if (options.forceModelMismatch && !portGiven) {
            return Fail("--force-model-mismatch needs the port named with --port");
        }
    } else if (portGiven && options.command != CliCommand::Help) {
        return Fail("--port is only used when programming");
    } else if ((options.allPorts || logGiven || options.forceModelMismatch) && options.command != CliCommand::Help) {
        // Names the first of the three that was given; the condition above guarantees there is
        // one.
        const char* option = options.allPorts ? "--all" : logGiven ? "--log" : "--force-model-mismatch";
        return Fail(std::string(option) + " is only used when programming");
    }

    // The only place where `ok` becomes true, after every check has passed.
    CliParseResult result;
    result.ok = true;
    result.options = options;
    return result;
}

std::string UsageText(const std::string& programName)
{
    // The synopsis is kept by hand: a new option must be added here as well as to the table.
    // Neighbouring literals join before any +, and programName makes the sum a std::string.
    return "Usage:\n"
           "  " + programName + " --model " + ModelNameList("|") + " [--port PATH]... | --all\n"
           "                [--force-model-mismatch] [--log FILE] [--lot NAME [--expect N]]\n"
           "                [--quiet] [--json] [--trace]\n"
           "  " + programName + " --model MODEL --station [--allow RULE]... [--max-parallel N]\n"
           "                [--slots FILE] [--log FILE] [--lot NAME [--expect N\n"
           "                [--stop-when-complete]]] [--json]\n"
           "  " + programName + " --report LOG... [--since TIME] [--until TIME] [--host HOST]\n"
           "                [--lot LOT] [--model MODEL] [--by host|lot|model|hour|day]\n"
           "                [--json] [--html FILE]\n"
           "  " + programName + " --doctor [--model MODEL] [--port PATH]... [--json]\n"
           "  " + programName + " --station --config FILE\n"
           "  " + programName + " --list-ports [--model MODEL]\n"
           "  " + programName + " --export-image MODEL FILE\n"
           "  " + programName + " --help | --version\n"
           "\n"
           "Programs a " + ModelNameList(" or ") + " device on a serial port with the firmware\n"
           "built into this program (Norvane Sink / Source Controller).\n"
           "\n"
           "Options:\n" +
           UsageOptionsText() +
           "\n"
           "Environment:\n"
           "  NORVANE_EXTRA_PORTS  extra ports, 'PATH' or 'PATH=NAME' separated by ';'\n"
           "\n"
           "Exit codes:\n" +
           UsageExitCodesText();
}

}  // namespace norvane
