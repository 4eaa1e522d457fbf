#pragma once

#include <string>

#include "cli/report/ReportFigures.h"
#include "cli/report/ReportFilter.h"

namespace norvane {

// The report for the terminal: totals, slots, causes, the slots that stand
// out, the groups asked for, the lines skipped.
std::string ReportText(const ReportFigures& figures, const ReportFilter& filter);

// The same as one JSON object on one line (docs/schemas/report.schema.json).
std::string ReportJson(const ReportFigures& figures, const ReportFilter& filter);

// The same as one HTML page that needs neither the network nor a script:
// yield per hour, the slots as a grid by label, the durations, the failures.
std::string ReportHtml(const ReportFigures& figures, const ReportFilter& filter);

// How the numbers are written: "95.8 %", "12.3 s"; the slot as
// "HOST LABEL" or its place.
std::string PercentText(double fraction);
std::string SecondsText(uint64_t ms);
std::string SlotName(const SlotRow& slot);
// The rule the slots that stand out were chosen by, in words.
std::string StandOutRuleText();

}  // namespace norvane
