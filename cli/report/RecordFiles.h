#pragma once

#include <string>
#include <vector>

#include "cli/report/ReportFigures.h"
#include "cli/report/ReportFilter.h"

namespace norvane {

// Reads the record files one after the other (a plain file, a .gz, "-" for
// standard input), streamed, and adds up those the filter takes. Lines that
// are not records of a version this program reads are counted in
// figures.skipped by why, with where the first few are. A file that cannot
// be read is named in `errors` and the others are still read. A record is
// counted once: a copy with the same event_id (delivered twice by the
// collector, or the same file given twice) is skipped as such.
ReportFigures ReportFromFiles(const std::vector<std::string>& paths, const ReportFilter& filter, GroupBy groupBy,
                              std::vector<std::string>& errors);

}  // namespace norvane
