#include "cli/report/ReportDatabase.h"
namespace norvane {
bool ReportFromDatabase(const std::string&, const ReportFilter&, GroupBy, ReportFigures&, std::string& error) { error = "x"; return false; }
}
