/*
 * Turns the argument list into a checked CliOptions or a one-line error, and builds the help text.
 * ParseCommandLine goes through the arguments once with an ArgumentReader, lets SplitOption
 * separate name and value, and stops at the first problem. Rules on which options fit which
 * command wait until the pass is over, so they hold whatever the order of the arguments. Nothing
 * is printed or opened here; the caller acts on the result.
 */
#include "cli/CliOptions.h"

#include "firmware/DeviceModels.h"
#include "serial/NetworkPortAddress.h"

namespace norvane {

namespace {

// Splits "--name=value" into name and value; `hasValue` tells whether '=' was there.
void SplitOption(const std::string& arg, std::string& name, std::string& value, bool& hasValue)
{
    // The first '=' splits, so "--port=/dev/x=1" gives the value "/dev/x=1". Only names with two
    // dashes are split: "-q=1" stays whole and later fails as an unknown option.
    const auto eq = arg.find('=');
    hasValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
    name = hasValue ? arg.substr(0, eq) : arg;
    value = hasValue ? arg.substr(eq + 1) : std::string();
}

// A cursor over the arguments that refers to the caller's vector, which must outlive it. Next()
// does not check the end, so Done() has to be false before it is called; TakeValue makes that
// check itself.
class ArgumentReader {
public:
    explicit ArgumentReader(const std::vector<std::string>& args) : args_(args) {}
    bool Done() const { return next_ >= args_.size(); }
    const std::string& Next() { return args_[next_++]; }
    // Takes the next argument as it stands, even one that begins with '-': "--log -q" names the
    // log file "-q". At the end of the list `value` is left unchanged.
    bool TakeValue(std::string& value)
    {
        if (Done()) return false;
        value = Next();
        return true;
    }

private:
    const std::vector<std::string>& args_;
    size_t next_ = 0;
};

CliParseResult Fail(std::string error)
{
    CliParseResult result;
    result.error = std::move(error);
    return result;
}

// Repeating the same command is accepted, a different one is refused. `commandSet` is needed
// because options.command starts as Program: without it the first --help would already clash with
// that default.
bool SetCommand(CliOptions& options, bool& commandSet, CliCommand command)
{
    if (commandSet && options.command != command) return false;
    options.command = command;
    commandSet = true;
    return true;
}

std::string UnknownModelError(const std::string& model)
{
    return "unknown model '" + model + "' (use " + ModelNameList(" or ") + ")";
}

}  // namespace

// `ok` becomes true only at the very end, so every early return carries an error and default
// options. An empty list is an error too, as the default command needs a model.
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

        // An option with a value must be named here, or its "--name=value" form is refused and its
        // branch sees an empty value. --export-image is left out because it reads two arguments
        // itself, so "--export-image=MODEL" is refused.
        const bool takesValue = name == "--model" || name == "--port" || name == "--log";
        if (inlineValue && !takesValue) return Fail("option " + name + " takes no value");
        // "--port=" counts as an inline value, though an empty one, so the next argument is not
        // swallowed; the branches below reject the empty text.
        if (takesValue && !inlineValue && !reader.TakeValue(value)) {
            return Fail("option " + name + " needs a value");
        }

        if (name == "--model") {
            // An index of 0 or more doubles as the mark that a model was given. --export-image
            // sets the same field, so combining it with --model is refused in either order.
            if (options.deviceIndex >= 0) return Fail("--model given twice");
            options.deviceIndex = DeviceIndexForModel(value);
            if (options.deviceIndex < 0) return Fail(UnknownModelError(value));
        } else if (name == "--port") {
            if (value.empty()) return Fail("--port needs a device path");
            NetworkPortAddress address;
            std::string problem;
            // The address is parsed only to find mistakes before any port is opened; the text as
            // typed is what gets stored.
            if (IsNetworkPortPath(value) && !ParseNetworkPortAddress(value, address, &problem)) {
                return Fail("--port " + value + ": " + problem);
            }
            // After "--port A --port B" portPath is A and portPaths holds A and B. Duplicates are
            // kept in the list.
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
        } else if (name == "--list-ports") {
            if (!SetCommand(options, commandSet, CliCommand::ListPorts)) return Fail("conflicting commands");
        } else if (name == "--help" || name == "-h") {
            if (!SetCommand(options, commandSet, CliCommand::Help)) return Fail("conflicting commands");
        } else if (name == "--version") {
            if (!SetCommand(options, commandSet, CliCommand::Version)) return Fail("conflicting commands");
        } else if (name == "--export-image") {
            if (!SetCommand(options, commandSet, CliCommand::ExportImage)) return Fail("conflicting commands");
            std::string model;
            // The model is read before the file, and a missing model ends the test before the file
            // is tried. Either one missing gives the same error.
            if (!reader.TakeValue(model) || !reader.TakeValue(options.exportPath)) {
                return Fail("--export-image needs a model and a file");
            }
            if (options.deviceIndex >= 0) return Fail("--model given twice");
            options.deviceIndex = DeviceIndexForModel(model);
            if (options.deviceIndex < 0) return Fail(UnknownModelError(model));
            if (options.exportPath.empty()) return Fail("--export-image needs a file name");
        } else if (name == "--quiet" || name == "-q") {
            options.quiet = true;
        } else if (name == "--json") {
            options.json = true;
        } else if (name == "--trace") {
            options.trace = true;
        } else if (name.rfind("-", 0) == 0) {
            // This test must stay behind the known options, since every one of them begins with
            // '-' as well.
            return Fail("unknown option " + name);
        } else {
            return Fail("unexpected argument '" + name + "'");
        }
    }

    // Program is also the command when no command option was given, so a bare "--json" ends here
    // with the missing model error.
    if (options.command == CliCommand::Program) {
        if (options.deviceIndex < 0) {
            return Fail(portGiven ? "--port needs --model"
                                  : "no model given (--model " + ModelNameList(" or --model ") + ")");
        }
        if (options.allPorts && portGiven) return Fail("--all and --port exclude each other");
    } else if (portGiven && options.command != CliCommand::Help) {
        // Help is exempt here and below, so adding --help to an otherwise valid programming
        // command line still shows the help.
        return Fail("--port is only used when programming");
    } else if ((options.allPorts || logGiven) && options.command != CliCommand::Help) {
        // When both options were given, the message names --all.
        return Fail(std::string(options.allPorts ? "--all" : "--log") + " is only used when programming");
    }

    CliParseResult result;
    result.ok = true;
    result.options = options;
    return result;
}

// Model names come from ModelNameList, so the text follows the model table. The options and exit
// codes are written out by hand and have to be changed together with the parser and the codes in
// use.
std::string UsageText(const std::string& programName)
{
    return "Usage:\n"
           "  " + programName + " --model " + ModelNameList("|") + " [--port PATH]... | --all\n"
           "                [--log FILE] [--quiet] [--json] [--trace]\n"
           "  " + programName + " --list-ports [--model MODEL]\n"
           "  " + programName + " --export-image MODEL FILE\n"
           "  " + programName + " --help | --version\n"
           "\n"
           "Programs a " + ModelNameList(" or ") + " device on a serial port with the firmware\n"
           "built into this program (Norvane Sink / Source Controller).\n"
           "\n"
           "Options:\n"
           "  --model MODEL        device model: " + ModelNameList(" or ") + " (exact case)\n"
           "  --port PATH          serial device to use, e.g. /dev/ttyUSB0, or a port on an\n"
           "                       RFC 2217 server (ser2net): rfc2217://HOST:PORT; without\n"
           "                       it the first port whose name begins with the model name\n"
           "                       is used.\n"
           "                       Given more than once: program those devices at once\n"
           "  --all                program every listed port whose name begins with the\n"
           "                       model name, all at once\n"
           "  --log FILE           append one JSON record per device run to FILE (JSON\n"
           "                       Lines), on disk before the device's result is shown\n"
           "  --list-ports         list serial ports (name, path, USB vendor:product and\n"
           "                       serial number where known); '*' marks a port whose\n"
           "                       name begins with a model name\n"
           "  --quiet, -q          plain status lines instead of the live progress line\n"
           "  --json               one JSON object per status change and a final result\n"
           "                       object on stdout\n"
           "  --trace              every frame sent and every byte received, with\n"
           "                       millisecond timestamps, on stderr\n"
           "  --export-image MODEL FILE\n"
           "                       write the 256 KiB flash contents (0x80000..0xBFFFF) a\n"
           "                       device holds after a successful run, for comparison\n"
           "  --version            program version and built-in firmware versions\n"
           "  --help, -h           this text\n"
           "\n"
           "Environment:\n"
           "  NORVANE_EXTRA_PORTS  extra ports, 'PATH' or 'PATH=NAME' separated by ';'\n"
           "\n"
           "Exit codes:\n"
           "  0 success, 1 internal error, 2 usage error, 3 firmware package error,\n"
           "  4 port not found or not opened, 5 refused by the device, 6 time-out,\n"
           "  7 several devices: at least one failed (see the summary),\n"
           "  130 interrupted (Ctrl-C or SIGTERM)\n";
}

}  // namespace norvane
