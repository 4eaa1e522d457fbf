#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/report/ReportRecord.h"

namespace norvane {

// Which records the report counts: those that ended in [since, until) and,
// for each of host, lot and model given, whose value is one of those given.
struct ReportFilter {
    std::optional<int64_t> sinceMs;
    std::optional<int64_t> untilMs;
    std::vector<std::string> hosts;
    std::vector<std::string> lots;
    std::vector<std::string> models;

    bool Takes(const ReportRecord& record) const;
};

}  // namespace norvane
