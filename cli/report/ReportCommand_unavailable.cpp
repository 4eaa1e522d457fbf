// Where the report is not built (the Windows program: simdjson, zlib and
// libpq are not in its dependencies), --report says so.
#include <cstdio>

#include "cli/report/LotProgress.h"
#include "cli/report/ReportCommand.h"

namespace norvane {

int RunReportCommand(const std::vector<std::string>&, const char* programName)
{
    std::fprintf(stderr, "%s: --report is not part of this build; run it on Linux, where the records are collected\n",
                 programName);
    return 2;
}

uint64_t GoodUnitsInLog(const std::string&, const std::string&) { return 0; }

}  // namespace norvane
