#pragma once

#include <string>
#include <vector>

namespace norvane {

// True when the command line asks for a report (--report anywhere in it):
// the report takes its own options (ReportOptions.h).
inline bool IsReportCommand(const std::vector<std::string>& args)
{
    for (const std::string& arg : args) {
        if (arg == "--report") return true;
    }
    return false;
}

// norvane-flash --report ...: reads the records, prints the report (text or
// --json) and writes the page (--html). Exit 0, 2 for a bad command line
// (or an --html that names no regular file), 1 when an input could not be
// read (the report of the rest is still shown) or the page not written.
int RunReportCommand(const std::vector<std::string>& args, const char* programName);

}  // namespace norvane
