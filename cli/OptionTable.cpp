#include "cli/OptionTable.h"

#include <array>

namespace norvane {

namespace {

// In the order the usage text and the man page list them.
constexpr std::array kOptions = {
    OptionSpec{
        "--model", "", "MODEL", OptionValue::Model,
        kModeProgram | kModeStation | kModeDoctor | kModeListPorts,
        "device model: {models} (exact case)",
        "The device model: {models} (exact case).",
    },
    OptionSpec{
        "--port", "", "PATH", OptionValue::Port, kModeProgram | kModeDoctor,
        "serial device to use, e.g. /dev/ttyUSB0, or a port on an RFC 2217 server (ser2net): "
        "rfc2217://HOST:PORT; without it the first port whose name begins with the model name is used. "
        "Given more than once: program those devices at once",
        "The serial device, for example </dev/ttyUSB0>, </dev/ttyACM0> or the udev name </dev/norvane-zks310>, "
        "or a port on an RFC 2217 server such as ser2net, `rfc2217://`<HOST>`:`<PORT>. "
        "Without it, the first port whose name begins with the model name is used. "
        "Given more than once, every named device is programmed at the same time, each on its own thread; "
        "the same device named twice is a usage error.",
    },
    OptionSpec{
        "--all", "", "", OptionValue::None, kModeBench,
        "program every listed port whose name begins with the model name, all at once",
        "Program every listed port whose name begins with the model name, at the same time.",
    },
    OptionSpec{
        "--log", "", "FILE", OptionValue::File, kModeProgram | kModeStation,
        "append one JSON record per device run to FILE (JSON Lines), on disk before the device's result "
        "is shown; a regular file, shared safely with other writers",
        "Append one JSON record per device run to <FILE> (JSON Lines), written to disk before that device's "
        "result is shown. A log that cannot be opened is an error before any device is touched; <FILE> must "
        "be a regular file (or a new one): a terminal, serial port, FIFO or socket is a usage error. "
        "Several programs may append to one log at once; a record that cannot be written whole (a full disk) "
        "is taken back, and the exit status is 1. The records' members are fixed by the JSON Schemas in "
        "</usr/share/norvane-flash/schemas/>; each carries `schema_version`.",
    },
    OptionSpec{
        "--station", "", "", OptionValue::None, kModeStation,
        "program every device plugged in, each once per plug-in, until Ctrl-C; only ports whose name "
        "begins with the model name, or that an --allow rule lets through",
        "Run until Ctrl-C, programming every device that is plugged in once per plug-in: the port list is "
        "read ten times a second, and a port that appears and is allowed is programmed; a finished port "
        "waits for its device to be unplugged. Only ports whose name begins with the model name are opened, "
        "and those an `--allow` rule lets through; others are shown as ignored and never opened.",
    },
    OptionSpec{
        "--allow", "", "RULE", OptionValue::Rule, kModeStation,
        "with --station, also allow ports by usb:VVVV:PPPP, serial:SERIAL or path:GLOB (the USB place)",
        "With `--station`: also allow ports by `usb:`<VVVV>`:`<PPPP> (USB vendor:product), "
        "`serial:`<SERIAL> (USB serial number) or `path:`<GLOB> (the USB place, as `--list-ports` "
        "shows it after “at”).",
    },
    OptionSpec{
        "--max-parallel", "", "N", OptionValue::Number, kModeStation,
        "with --station, at most N devices at once (default 4)",
        "With `--station`: at most <N> devices at once (1 to 64, default 4: a bus-powered hub shares "
        "its power).",
    },
    OptionSpec{
        "--slots", "", "FILE", OptionValue::File, kModeStation,
        "with --station, labels for USB places: 'A1 PLACE' lines",
        "With `--station`: lines “LABEL PLACE” name the USB places "
        "(“A1 pci-0000:00:14.0-usb-0:2.1:1.0-port0”); the label is shown and recorded, and the slot "
        "numbers follow the file. It must be a regular file: a FIFO, a device or a directory is refused at "
        "once with exit code 2.",
    },
    OptionSpec{
        "--doctor", "", "", OptionValue::None, kModeDoctor,
        "check each port and the system for what stops a run (access, holders, ModemManager, brltty, "
        "latency timer, udev rule), each problem with its fix; opens no port",
        "Check each port (given with `--port`, or those named after the model) and the system for what "
        "stops a run: access, other programs holding it, ModemManager, whether the udev rule applies to the "
        "port (udev's own record of it carries the access tag and ModemManager's ignore flag), brltty (a "
        "line of its own udev rules that matches the adapter, with a local override that keeps brltty for "
        "other adapters), the latency timer, the udev rule; each problem with the command that fixes it. "
        "Opens no port.",
    },
    OptionSpec{
        "--list-ports", "", "", OptionValue::None, kModeListPorts,
        "list serial ports (name, path, USB vendor:product and serial number where known); '*' marks a "
        "port whose name begins with a model name",
        "List the serial ports with their names and device paths, and the USB vendor:product and serial "
        "number where known; a `*` marks a port whose name begins with a model name.",
    },
    OptionSpec{
        "--quiet", "-q", "", OptionValue::None, kModeProgram | kModeStation,
        "plain status lines instead of the live progress line",
        "Plain status lines instead of the live progress line.",
    },
    OptionSpec{
        "--json", "", "", OptionValue::None,
        kModeProgram | kModeStation | kModeDoctor | kModeListPorts,
        "one JSON object per status change and a final result object on stdout",
        "One JSON object per line on standard output: one per status change, then a final result object "
        "with the exit code, the outcome and, for a port that did not open, the reason.",
    },
    OptionSpec{
        "--trace", "", "", OptionValue::None, kModeProgram | kModeStation,
        "every frame sent and every byte received, with millisecond timestamps, on stderr",
        "Every frame sent and every byte received, with milliseconds since the start, on standard error.",
    },
    OptionSpec{
        "--export-image", "", "MODEL FILE", OptionValue::Model, kModeExportImage,
        "write the 256 KiB flash contents (0x80000..0xBFFFF) a device holds after a successful run, "
        "for comparison",
        "Write the 256 KiB of flash (0x80000..0xBFFFF) that a device of <MODEL> holds after a successful "
        "run, for comparing with a read-back. <FILE> must be a regular file (created or replaced); a FIFO, "
        "a device or a directory is refused at once with exit code 2.",
    },
    OptionSpec{
        "--version", "", "", OptionValue::None, kModeInfo,
        "program version and built-in firmware versions",
        "The program version and the versions of the built-in firmware.",
    },
    OptionSpec{
        "--help", "-h", "", OptionValue::None, kModeInfo,
        "this text",
        "A short usage text.",
    },
};

}  // namespace

std::span<const OptionSpec> OptionTable() { return kOptions; }

const OptionSpec* FindOption(std::string_view name)
{
    for (const OptionSpec& option : kOptions) {
        if (option.name == name) return &option;
        for (std::string_view alias : OptionAliases(option)) {
            if (alias == name) return &option;
        }
    }
    return nullptr;
}

std::vector<std::string_view> OptionAliases(const OptionSpec& option)
{
    std::vector<std::string_view> aliases;
    std::string_view rest = option.aliases;
    while (!rest.empty()) {
        const size_t end = rest.find(' ');
        if (end != 0) aliases.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return aliases;
}

bool OptionTakesValue(const OptionSpec& option)
{
    const std::string_view argument = option.argument;
    return !argument.empty() && argument.find(' ') == std::string_view::npos &&
           !(argument.size() > 3 && argument.substr(argument.size() - 3) == "...");
}

}  // namespace norvane
