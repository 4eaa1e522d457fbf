/*
 * Turns the simulator's argument list into a SimOptions. ParseSimOptions walks the arguments once,
 * deals with the valueless flags itself and looks up the other names in the ValueOptions table,
 * whose handler checks the value and stores it straight in the options. A handler reports a bad
 * value by returning false, and the first error ends the parse with nullopt. An option given twice
 * keeps its last value. A new option with a value needs a table entry here and a line in the usage
 * text.
 */
#include "devsim/SimOptions.h"

#include <charconv>
#include <functional>
#include <map>

namespace norvane {

namespace {

// Succeeds only if the whole text is one number that fits the type of value. "0x0D" gives 13 and
// "070" gives 70, as a leading zero does not mean octal; "12ms", "-1" for an unsigned target and
// empty text all fail.
template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
    int base = 10;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // More than two characters are required so that digits can follow the prefix. A bare "0x"
    // stays decimal, where parsing stops at the x and the text is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        // from_chars does not accept the prefix itself, even in base 16, so it has to be skipped.
        begin += 2;
    }
    auto [ptr, error] = std::from_chars(begin, end, value, base);
    // The ptr check catches trailing characters, which from_chars leaves unread without an error.
    return error == std::errc() && ptr == end && begin != end;
}

// "VALUE" or "VALUE@SELECTOR"; the selector defaults to every reply.
bool SplitAt(const std::string& text, std::string& value, CommandSelector& selector) {
    const size_t at = text.find('@');
    // Without an '@', at is npos and substr takes the whole text. "250@erase" gives "250" and the
    // selector text "erase"; "@erase" gives an empty value, which the callers' ParseNumber then
    // refuses.
    value = text.substr(0, at);
    if (at == std::string::npos) {
        selector = CommandSelector{};
        return true;
    }
    auto parsed = ParseCommandSelector(text.substr(at + 1));
    if (!parsed) return false;
    selector = *parsed;
    return true;
}

using Handler = std::function<bool(SimOptions&, const std::string&)>;

// Leaves target as it was when the text is no selector; otherwise replaces what an earlier option
// put there.
bool SelectorInto(std::optional<CommandSelector>& target, const std::string& text) {
    auto selector = ParseCommandSelector(text);
    if (!selector) return false;
    target = *selector;
    return true;
}

// Built on the first call and shared by later ones. Handlers for compound values fill a local
// fault object and copy it to the config once all its parts have parsed, so a half-read fault is
// not stored.
const std::map<std::string, Handler>& ValueOptions() {
    static const std::map<std::string, Handler> options = {
        {"--model", [](SimOptions& o, const std::string& v) {
             // The match is exact, case included: "zks-310" is refused.
             if (v != "ZKS-310" && v != "ZKM-420") return false;
             o.config.model = v;
             return true;
         }},
        {"--serve-device",
         [](SimOptions& o, const std::string& v) { o.serveDevice = v; return !v.empty(); }},
        {"--link", [](SimOptions& o, const std::string& v) { o.linkPath = v; return !v.empty(); }},
        {"--flash-out", [](SimOptions& o, const std::string& v) { o.flashOut = v; return !v.empty(); }},
        {"--ram-out", [](SimOptions& o, const std::string& v) { o.ramOut = v; return !v.empty(); }},
        {"--summary-out",
         [](SimOptions& o, const std::string& v) { o.summaryOut = v; return !v.empty(); }},
        {"--seed", [](SimOptions& o, const std::string& v) { return ParseNumber(v, o.config.seed); }},
        {"--ram-write-ms",
         [](SimOptions& o, const std::string& v) { return ParseNumber(v, o.config.ramWriteMs); }},
        {"--flash-block-ms",
         [](SimOptions& o, const std::string& v) { return ParseNumber(v, o.config.flashBlockMs); }},
        {"--erase-ms",
         [](SimOptions& o, const std::string& v) { return ParseNumber(v, o.config.eraseMs); }},
        {"--command-ms",
         [](SimOptions& o, const std::string& v) { return ParseNumber(v, o.config.commandMs); }},
        {"--refuse",
         [](SimOptions& o, const std::string& v) { return SelectorInto(o.config.faults.refuse, v); }},
        {"--silent-after", [](SimOptions& o, const std::string& v) {
             // Parsed into a local first, so the fault plan is touched only by a valid number.
             // Zero is accepted.
             uint32_t count = 0;
             if (!ParseNumber(v, count)) return false;
             o.config.faults.silentAfterCommands = count;
             return true;
         }},
        {"--silent-from", [](SimOptions& o, const std::string& v) {
             return SelectorInto(o.config.faults.silentFrom, v);
         }},
        {"--unplug-at", [](SimOptions& o, const std::string& v) {
             return SelectorInto(o.config.faults.unplugAt, v);
         }},
        {"--delay-reply", [](SimOptions& o, const std::string& v) {
             FaultPlan::Delay delay;
             std::string ms;
             // The order matters: SplitAt fills ms, which ParseNumber then reads, and ||
             // guarantees that sequence. "200@erase" ends as delayMs 200 with the selector for
             // "erase"; plain "200" keeps the default selector.
             if (!SplitAt(v, ms, delay.when) || !ParseNumber(ms, delay.delayMs)) return false;
             o.config.faults.delayReply = delay;
             return true;
         }},
        {"--zero-fill", [](SimOptions& o, const std::string& v) {
             FaultPlan::ZeroFill fill;
             std::string count;
             if (!SplitAt(v, count, fill.when) || !ParseNumber(count, fill.count)) return false;
             o.config.faults.zeroFill = fill;
             return true;
         }},
        {"--bad-checksum-first", [](SimOptions& o, const std::string& v) {
             return SelectorInto(o.config.faults.badChecksumFirst, v);
         }},
        {"--empty-reply-first", [](SimOptions& o, const std::string& v) {
             return SelectorInto(o.config.faults.emptyReplyFirst, v);
         }},
        {"--unexpected-reply-first", [](SimOptions& o, const std::string& v) {
             FaultPlan::UnexpectedCode unexpected;
             std::string code;
             // The code may be hexadecimal or decimal, so "0x0D" and "13" mean the same. A number
             // too large for the field's type is refused, not cut down.
             if (!SplitAt(v, code, unexpected.when) || !ParseNumber(code, unexpected.code)) {
                 return false;
             }
             o.config.faults.unexpectedCodeFirst = unexpected;
             return true;
         }},
        {"--split-replies", [](SimOptions& o, const std::string& v) {
             FaultPlan::Split split;
             std::string gap;
             if (!SplitAt(v, gap, split.when) || !ParseNumber(gap, split.gapMs)) return false;
             o.config.faults.splitReplies = split;
             return true;
         }},
        {"--reply-twice", [](SimOptions& o, const std::string& v) {
             return SelectorInto(o.config.faults.replyTwice, v);
         }},
        {"--late-duplicate", [](SimOptions& o, const std::string& v) {
             // Same value form and type as --delay-reply but stored in its own field, so both
             // faults can be set in one run.
             FaultPlan::Delay delay;
             std::string ms;
             if (!SplitAt(v, ms, delay.when) || !ParseNumber(ms, delay.delayMs)) return false;
             o.config.faults.lateDuplicate = delay;
             return true;
         }},
        {"--noise", [](SimOptions& o, const std::string& v) {
             FaultPlan::Noise noise;
             // Zero is refused because the noise length runs from 1 to this maximum, a range that
             // would be empty. No selector is split off here, so "5@erase" fails at the '@'.
             if (!ParseNumber(v, noise.maxBytes) || noise.maxBytes == 0) return false;
             o.config.faults.noise = noise;
             return true;
         }},
    };
    return options;
}

}  // namespace

// Arguments are handled from left to right, and options are not checked against one another.
std::optional<SimOptions> ParseSimOptions(const std::vector<std::string>& args, std::string& error) {
    SimOptions options;
    options.config.lineRate = true;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        // Keeps "no value given" apart from an empty one: "--seed" takes the next argument, while
        // "--seed=" passes empty text to the handler, which refuses it.
        std::optional<std::string> value;
        // The first '=' splits, so a value may contain more of them: "--link=/tmp/a=b" gives the
        // path "/tmp/a=b".
        const size_t equals = name.find('=');
        // Text without leading dashes is not split; "model=x" stays whole and ends as an unknown
        // option.
        if (name.rfind("--", 0) == 0 && equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h") {
            // Parsing goes on after help, so "--help --bogus" still fails with the unknown option.
            options.help = true;
            continue;
        }
        if (name == "--no-line-rate" || name == "--once") {
            // Refuses "--once=1" instead of silently dropping the 1.
            if (value) {
                error = name + " takes no value";
                return std::nullopt;
            }
            if (name == "--once") options.once = true;
            else options.config.lineRate = false;
            continue;
        }
        const auto& handlers = ValueOptions();
        const auto handler = handlers.find(name);
        if (handler == handlers.end()) {
            // Quotes the argument as it was typed, including an "=value" part already cut from
            // name.
            error = "unknown option " + args[i];
            return std::nullopt;
        }
        if (!value) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return std::nullopt;
            }
            // Moving i on keeps the loop from reading the value as an option of its own. The next
            // argument is taken whatever it looks like, even if it begins with dashes.
            value = args[++i];
        }
        // A handler may have stored the value before refusing it, as the path options do with
        // empty text. That has no effect, since the options are discarded with the nullopt.
        if (!handler->second(options, *value)) {
            error = "bad value for " + name + ": " + *value;
            return std::nullopt;
        }
    }
    return options;
}

// The defaults quoted in the text repeat the initial values in SimConfig, and the option names
// repeat the table above. Nothing ties them together, so a change to either has to be made here
// too.
std::string SimOptionsUsage() {
    return R"(Usage: norvane-devsim [OPTIONS]
Plays one device on a pseudo-terminal. Prints the slave path as its first line,
serves until SIGINT/SIGTERM (or with --once until the updater closes the line),
then writes the requested files.

  --model ZKS-310|ZKM-420   model played (default ZKS-310)
  --link PATH               symlink PATH to the slave side (replaced; removed at exit)
  --serve-device PATH       serve this existing serial device (e.g. a USB gadget's
                            /dev/ttyGS0) instead of a new pseudo-terminal
  --no-line-rate            answer as fast as possible (default: 115200 baud timing
                            and the processing times below)
  --ram-write-ms N          processing time per RamWrite (default 1)
  --flash-block-ms N        processing time per flash block (default 4)
  --erase-ms N              processing time of Erase (default 150)
  --command-ms N            processing time of the other commands (default 0)
  --seed N                  old flash content, initial RAM and noise (default 1)
  --flash-out FILE          write the 256 KiB flash (0x80000..0xBFFFF) at exit
  --ram-out FILE            write the 64 KiB RAM at exit
  --summary-out FILE        write the summary as JSON at exit
  --once                    end when the updater closes the line after using it

Faults. SEL picks commands: all | KIND | KIND:N (Nth of that kind) | #N (Nth
command). KIND: debug-on reset ram-write (ram-block) run-code erase
flash-write (flash-block) unknown. "@SEL" may be left out (= all).
  --refuse SEL                   answer refused instead of carrying it out
  --silent-after N               hang after the first N commands
  --silent-from SEL              hang from the selected command on
  --unplug-at SEL                close the line when the selected command arrives
  --delay-reply MS[@SEL]         hold replies back by MS milliseconds
  --zero-fill COUNT[@SEL]        COUNT zero bytes before replies
  --bad-checksum-first SEL       03 0C 00 and twelve zeros before replies
  --empty-reply-first SEL        02 FE before replies
  --unexpected-reply-first CODE[@SEL]  03 CODE checksum before replies (CODE e.g. 0x0D)
  --split-replies GAPMS[@SEL]    send replies byte by byte, GAPMS apart
  --reply-twice SEL              answer twice, both replies written at once
  --late-duplicate MS[@SEL]      answer again MS ms after the first reply has left
  --noise MAXBYTES               1..MAXBYTES random bytes (from --seed) before every reply
)";
}

}  // namespace norvane
