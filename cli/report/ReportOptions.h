#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cli/report/ReportFigures.h"
#include "cli/report/ReportFilter.h"

namespace norvane {

struct ReportOptions {
    std::vector<std::string> sources;  // files, "-", or one postgresql:// address
    ReportFilter filter;
    GroupBy groupBy = GroupBy::None;
    bool json = false;
    std::string htmlPath;  // --html FILE
    bool FromDatabase() const;
};

struct ReportParseResult {
    bool ok = false;
    ReportOptions options;
    std::string error;
};

// Parses `--report [LOG ...] [--since T] [--until T] [--host H] [--lot L]
// [--model M] [--by host|lot|model|hour|day] [--json] [--html FILE]`.
// A time is UTC, "2027-01-04", "2027-01-04T08:00" or as the records write
// it, or a span back from `nowMs`: "30m", "8h", "7d".
ReportParseResult ParseReportCommandLine(const std::vector<std::string>& args, int64_t nowMs);

}  // namespace norvane
