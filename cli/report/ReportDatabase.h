#pragma once

#include <string>

#include "cli/report/ReportFigures.h"
#include "cli/report/ReportFilter.h"

namespace norvane {

// The report's figures from a PostgreSQL database that holds the records
// (packaging/postgresql/norvane-records.sql), computed there by its views
// and queries, not by fetching every row. `address` is a libpq connection
// URI (postgresql://user@host:port/db). False with a message.
bool ReportFromDatabase(const std::string& address, const ReportFilter& filter, GroupBy groupBy,
                        ReportFigures& figures, std::string& error);

}  // namespace norvane
