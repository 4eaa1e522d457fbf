#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace norvane {

// What norvane-flash is doing when an option is read: the table says which
// options mean something in which mode.
enum OptionMode : unsigned {
    kModeSingle = 1u << 0,       // one device (--model, perhaps --port)
    kModeBench = 1u << 1,        // several devices at once (--port twice, --all)
    kModeStation = 1u << 2,      // --station
    kModeDoctor = 1u << 3,       // --doctor
    kModeListPorts = 1u << 4,    // --list-ports
    kModeExportImage = 1u << 5,  // --export-image
    kModeInfo = 1u << 6,         // --help, --version
    kModeReport = 1u << 7,       // --report
};
inline constexpr unsigned kModeProgram = kModeSingle | kModeBench;

// What the option's value is, so the shell can complete it.
enum class OptionValue {
    None,    // a flag
    Model,   // a model name
    Port,    // a serial port
    File,    // a file name
    Rule,    // an allow rule (usb:, serial:, path:)
    Number,  // a number
    Text,    // free text
    Choice,  // one of the words of the argument, "host|lot|day"
};

// One option of norvane-flash. The usage text, the man page's options
// section, the bash completion and the guide's option table are made from
// these rows (cli/docs/OptionDocs.cpp), and the parser takes from them which
// options exist and which take a value.
//
// Texts are marked up lightly: `x` is a literal (bold in the man page, code
// in the guide), <x> a placeholder (italic), {models} the model names.
struct OptionRow {
    std::string_view name;      // "--model"
    std::string_view aliases;   // other names, space-separated ("-q"), or empty
    std::string_view argument;  // "MODEL", "MODEL FILE", or empty for a flag
    OptionValue value;          // what the (first) argument is
    unsigned modes;             // OptionMode bits
    std::string_view summary;   // the usage text's and the guide's line
    std::string_view manual;    // the man page's paragraph
};

std::span<const OptionRow> OptionTable();

// The row for `name` (the long name or one of the aliases), or nullptr.
const OptionRow* FindOption(std::string_view name);

// True when the option reads the next argument (or the text after '=').
// An option with two arguments ("MODEL FILE") or a list ("LOG...") reads
// them itself.
bool OptionTakesValue(const OptionRow& option);

// The option's aliases, one by one.
std::vector<std::string_view> OptionAliases(const OptionRow& option);

}  // namespace norvane
