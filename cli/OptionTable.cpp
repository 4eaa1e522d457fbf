/*
 * Holds the program's command-line options as one constant table and answers questions about its
 * rows. FindOption walks the table and, row by row, compares a typed word with the long name and
 * then with the names OptionAliases cuts out of the row's alias text. OptionTakesValue decides
 * from the row's argument text alone how the parser must read what follows. Nothing here changes
 * after start-up and the functions keep no state, so they can be called in any order and from
 * several threads. The views and pointers handed out refer to the constant table and its string
 * literals, which live as long as the program.
 */
#include "cli/OptionTable.h"

#include <array>

namespace norvane {

namespace {

// In the order the usage text and the man page list them.
constexpr std::array kOptions = {
    OptionRow{
        "--model", "", "MODEL", OptionValue::Model,
        kModeProgram | kModeStation | kModeDoctor | kModeListPorts | kModeReport,
        "device model: {models} (any case)",
        "The device model: {models} (in any case: `zks-310` is taken too). With `--report`: only the records of that model (may be "
        "given more than once).",
    },
    OptionRow{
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
    OptionRow{
        "--all", "", "", OptionValue::None, kModeBench,
        "program every listed port whose name begins with the model name, all at once",
        "Program every listed port whose name begins with the model name, at the same time. Ports named "
        "for the other model are left out, each named on standard error.",
    },
    OptionRow{
        "--force-model-mismatch", "", "", OptionValue::None, kModeProgram,
        "program a port given with --port although its name begins with the other model's name "
        "(refused without)",
        "Program a port given with `--port` although its name begins with the other model's name (a port "
        "listed as `ZKM-420 (ttyUSB0)` while `--model ZKS-310` is given). Without it such a port is refused "
        "before it is opened (exit status 2); the device cannot be asked what it is, so the name is taken "
        "as the sign. The override is said on standard error and kept in the record "
        "(`forced_model_mismatch`). A station never programs such a port.",
    },
    OptionRow{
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
    OptionRow{
        "--station", "", "", OptionValue::None, kModeStation,
        "program every device plugged in, each once per plug-in, until Ctrl-C; only ports whose name "
        "begins with the model name, or that an --allow rule lets through",
        "Run until Ctrl-C, programming every device that is plugged in once per plug-in: the port list is "
        "read ten times a second, and a port that appears and is allowed is programmed; a finished port "
        "waits for its device to be unplugged. Only ports whose name begins with the model name are opened, "
        "and those an `--allow` rule lets through; others are shown as ignored and never opened.",
    },
    OptionRow{
        "--allow", "", "RULE", OptionValue::Rule, kModeStation,
        "with --station, also allow ports by usb:VVVV:PPPP, serial:SERIAL or path:GLOB (the USB place)",
        "With `--station`: also allow ports by `usb:`<VVVV>`:`<PPPP> (USB vendor:product), "
        "`serial:`<SERIAL> (USB serial number) or `path:`<GLOB> (the USB place, as `--list-ports` "
        "shows it after “at”).",
    },
    OptionRow{
        "--max-parallel", "", "N", OptionValue::Number, kModeStation,
        "with --station, at most N devices at once (default 4)",
        "With `--station`: at most <N> devices at once (1 to 64, default 4: a bus-powered hub shares "
        "its power).",
    },
    OptionRow{
        "--slots", "", "FILE", OptionValue::File, kModeStation,
        "with --station, labels for USB places: 'A1 PLACE' lines",
        "With `--station`: lines “LABEL PLACE” name the USB places "
        "(“A1 pci-0000:00:14.0-usb-0:2.1:1.0-port0”); the label is shown and recorded, and the slot "
        "numbers follow the file. It must be a regular file: a FIFO, a device or a directory is refused at "
        "once with exit code 2.",
    },
    OptionRow{
        "--config", "", "FILE", OptionValue::File, kModeStation,
        "the options of FILE's 'setting = value' lines (model, allow, slots, log, max-parallel), as if "
        "typed here",
        "The options written in <FILE>, one “setting = value” a line (`model`, `allow` (any number of "
        "lines), `slots`, `log`, `max-parallel`; lines starting with # are comments), taken as if typed in "
        "place of `--config`. The service `norvane-station@NAME` starts `norvane-flash --station --config "
        "/etc/norvane/station-NAME.conf` (an example is in "
        "</usr/share/doc/norvane-flash/examples/station-example.conf>).",
    },
    OptionRow{
        "--lot", "", "NAME", OptionValue::Text, kModeProgram | kModeStation | kModeReport,
        "the production lot the devices belong to, in every record of the run log; with --report, "
        "only that lot's records",
        "The production lot the devices belong to: written into every record of the run log (member "
        "`lot`, schema 1.1). With `--report`: only the records of that lot (may be given more than once).",
    },
    OptionRow{
        "--expect", "", "N", OptionValue::Number, kModeBench | kModeStation,
        "with a bench or --station and --lot, the good units the lot needs: shows good units / N "
        "(counting the lot's earlier runs in the --log file) and when it is complete",
        "With a bench (several `--port` or `--all`) or `--station` and `--lot`: the good units the lot "
        "needs. Shows good units of <N>, counting the lot's good units already in the `--log` file, and "
        "says when the lot is complete. The station keeps running.",
    },
    OptionRow{
        "--stop-when-complete", "", "", OptionValue::None, kModeStation,
        "with --station and --expect, end the station once the lot is complete (the devices running "
        "finish first)",
        "With `--station` and `--expect`: once the lot is complete, start no further device, let those "
        "running finish, and end.",
    },
    OptionRow{
        "--report", "", "LOG...", OptionValue::File, kModeReport,
        "yield and failures from run records: LOG files (.gz too), - for standard input, or "
        "postgresql://...",
        "Yield and failures from run records instead of programming: the <LOG> files (JSON Lines, plain "
        "or compressed with gzip, read as a stream), `-` for standard input, or one PostgreSQL database, "
        "`postgresql://`... (the schema in </usr/share/doc/norvane-flash/examples/postgresql/>). Prints "
        "the totals (runs, successes, yield, units per hour, median and 95th-percentile duration), a "
        "table per slot (host, label, place, runs, failures, yield, last failure), the failures by cause, "
        "and the slots whose failure rate stands out: at least 3 failures, at least twice the rate of the "
        "other slots together, and one-sided Fisher's exact test p < 0.01. Lines that are no record of "
        "schema 1.x are counted and named by file and line. Records are chosen by `--since`, `--until`, "
        "`--host`, `--lot` and `--model`. Exit status 0, 2 for a bad command line, 1 when an input could "
        "not be read (the rest is still reported). Not in the Windows build.",
    },
    OptionRow{
        "--since", "", "TIME", OptionValue::Text, kModeReport,
        "with --report, the records that ended at TIME or later (UTC: 2027-01-04, 2027-01-04T08:00, or "
        "back from now: 30m, 8h, 7d)",
        "With `--report`: only the records that ended at <TIME> or later (UTC: 2027-01-04, "
        "2027-01-04T08:00, as the records write it, or back from now: 30m, 8h, 7d).",
    },
    OptionRow{
        "--until", "", "TIME", OptionValue::Text, kModeReport,
        "with --report, the records that ended before TIME",
        "With `--report`: only the records that ended before <TIME> (written as for `--since`).",
    },
    OptionRow{
        "--host", "", "HOST", OptionValue::Text, kModeReport,
        "with --report, the records of that host (more than once: of those hosts)",
        "With `--report`: only the records of that host (may be given more than once).",
    },
    OptionRow{
        "--by", "", "host|lot|model|hour|day", OptionValue::Choice, kModeReport,
        "with --report, a table by those too",
        "With `--report`: adds a table by host, lot, model, hour or day.",
    },
    OptionRow{
        "--html", "", "FILE", OptionValue::File, kModeReport,
        "with --report, also a page with charts in FILE",
        "With `--report`: also writes one self-contained page with charts (yield per hour, the slots as a "
        "grid by label, durations) to <FILE>.",
    },
    OptionRow{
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
    OptionRow{
        "--list-ports", "", "", OptionValue::None, kModeListPorts,
        "list serial ports (name, path, USB vendor:product and serial number where known); '*' marks a "
        "port whose name begins with a model name",
        "List the serial ports with their names and device paths, and the USB vendor:product and serial "
        "number where known; a `*` marks a port whose name begins with a model name.",
    },
    OptionRow{
        "--quiet", "-q", "", OptionValue::None, kModeProgram | kModeStation,
        "only errors and the result",
        "Only errors and the result: no status lines, no progress. With several devices, each device's result "
        "and the summary.",
    },
    OptionRow{
        "--json", "", "", OptionValue::None,
        kModeProgram | kModeStation | kModeDoctor | kModeListPorts | kModeReport,
        "one JSON object per status change and a final result object on stdout",
        "One JSON object per line on standard output: one per status change, then a final result object "
        "with the exit code, the outcome and, for a port that did not open, the reason. With `--report`: "
        "the whole report as one JSON object.",
    },
    OptionRow{
        "--trace", "", "", OptionValue::None, kModeProgram | kModeStation,
        "every frame sent and every byte received, with millisecond timestamps, on stderr",
        "Every frame sent and every byte received, with milliseconds since the start, on standard error.",
    },
    OptionRow{
        "--export-image", "", "MODEL FILE", OptionValue::Model, kModeExportImage,
        "write the 256 KiB flash contents (0x80000..0xBFFFF) a device holds after a successful run, "
        "for comparison",
        "Write the 256 KiB of flash (0x80000..0xBFFFF) that a device of <MODEL> holds after a successful "
        "run, for comparing with a read-back. <FILE> must be a regular file (created or replaced); a FIFO, "
        "a device or a directory is refused at once with exit code 2.",
    },
    OptionRow{
        "--version", "", "", OptionValue::None, kModeInfo,
        "program version and built-in firmware versions",
        "The program version and the versions of the built-in firmware.",
    },
    OptionRow{
        "--help", "-h /?", "", OptionValue::None, kModeInfo,
        "this text",
        "A short usage text.",
    },
};

}  // namespace

// The span owns nothing: it points at the constant array, so callers may keep it and the row
// addresses. The array's length is deduced from its rows, so a row added there reaches each reader
// of the span without a count to update. Rows are filled by position, and name, aliases and
// argument are three neighbouring texts: swapping two of them still compiles, but changes what is
// matched and what takes a value.
std::span<const OptionRow> OptionTable() { return kOptions; }

// Compares whole words, case included: `-q` finds the `--quiet` row, while `-Q` and `--qui` find
// nothing. A word such as `--port=/dev/ttyUSB0` finds nothing either, so the text from the '=' on
// must be cut off before the call. The row's modes are not looked at: a row that comes back says
// that the option exists, not that it means something in the current mode.
const OptionRow* FindOption(std::string_view name)
{
    // Taken by reference because the address of `option` is returned. With a copy, the caller
    // would get a pointer to a loop variable that is gone. The search is linear, which is enough
    // for a table this short, and the first match wins: if a later row repeated a name or an
    // alias, that row could not be found by it.
    for (const OptionRow& option : kOptions) {
        // The long name is tried first, so the usual spelling returns without splitting this row's
        // aliases.
        if (option.name == name) return &option;
        // The vector returned here is a temporary that the loop keeps alive until it ends. For a
        // row with an empty alias text it is empty and the body does not run.
        for (std::string_view alias : OptionAliases(option)) {
            // The alias leads to the same row as the long name, so a caller that wants one
            // spelling can read `name` from the result: both `-h` and `/?` give the row named
            // `--help`.
            if (alias == name) return &option;
        }
    }
    // Reached for an unknown word and also for an empty one: no row has an empty name, and
    // OptionAliases yields no empty alias. Callers must test for null before they read the row.
    return nullptr;
}

// Splits the alias text at spaces, keeping its order. The vector holds views into the row's text,
// not copies, so they stay valid as long as the characters behind `option.aliases`; for rows of
// the table that is the whole run. Repeated aliases would be returned repeatedly.
std::vector<std::string_view> OptionAliases(const OptionRow& option)
{
    std::vector<std::string_view> aliases;
    std::string_view rest = option.aliases;
    // An empty alias text skips the loop and gives an empty vector. A trailing space ends here
    // too: for "-q " the step past the space leaves nothing to read.
    while (!rest.empty()) {
        // Only the space character separates; a tab would become part of an alias. For "-h /?" the
        // first pass finds 2, and the second, on "/?", finds npos.
        const size_t end = rest.find(' ');
        // A space at position 0 comes from a leading or doubled space; skipping it keeps empty
        // names out of the result, which FindOption would otherwise match with an empty word. When
        // no space is left, `end` is npos and substr takes the rest of the text, so the last alias
        // needs no case of its own.
        if (end != 0) aliases.push_back(rest.substr(0, end));
        // Must come before the step below: npos + 1 wraps round to 0, so nothing would be removed
        // and the loop would add the last alias for ever.
        if (end == std::string_view::npos) break;
        // Drops the alias and the one space behind it: with `end` at 2, "-h /?" loses three
        // characters and "/?" is left.
        rest.remove_prefix(end + 1);
    }
    return aliases;
}

// Goes by the argument text, not by `value`, because `value` is also set where the option reads
// its own arguments: `--report` is File and `--export-image` is Model, yet both give false here.
// The text shown to users is therefore also a parsing rule. Writing the argument of `--by` with
// spaces around its bars would turn the answer from true to false.
bool OptionTakesValue(const OptionRow& option)
{
    const std::string_view argument = option.argument;
    // Three tests in turn: "" is a flag, a space means several arguments, and a closing "..."
    // means a list. So "FILE" gives true, while "MODEL FILE" and "LOG..." give false. The size
    // test has to stand before substr: for "N" the subtraction 1 - 3 would wrap to a huge position
    // and substr would throw std::out_of_range. "LOG..." has 6 characters, so the last three are
    // read from position 3.
    return !argument.empty() && argument.find(' ') == std::string_view::npos &&
           !(argument.size() > 3 && argument.substr(argument.size() - 3) == "...");
}

}  // namespace norvane
