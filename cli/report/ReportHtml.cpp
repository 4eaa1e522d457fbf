#include "cli/report/ReportOutput.h"
namespace norvane {
std::string ReportHtml(const ReportFigures&, const ReportFilter&) { return {}; }
}
