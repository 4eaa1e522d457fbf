#pragma once

#include <string>

namespace norvane {

// The texts made from the option table (cli/OptionTable.h) and the exit-code
// table (cli/run/ExitCodes.h). Each ends with a newline.

// The usage text's "Options:" and "Exit codes:" bodies, wrapped to 78 columns.
std::string UsageOptionsText();
std::string UsageExitCodesText();

// The man page's OPTIONS and EXIT STATUS bodies (roff, one .TP per entry).
std::string ManOptionsSection();
std::string ManExitStatusSection();

// The bash completion's word lists (shell variable assignments).
std::string CompletionOptionLines();

// The guide's Markdown tables of the options and of the exit codes.
std::string GuideOptionsTable();
std::string GuideExitCodesTable();

}  // namespace norvane
