/*
 * Runs the report from command line to exit code. The parsed options choose one source, the
 * database or the record files, and both fill the same ReportFigures, from which the text or JSON
 * and then the HTML page are drawn. Messages go to standard error, so standard output carries the
 * report alone.
 */
#include "cli/report/ReportCommand.h"

#include <chrono>
#include <cstdio>

#include "cli/files/RegularFile.h"
#include "cli/output/PrintableText.h"
#include "cli/report/RecordFiles.h"
#include "cli/report/ReportDatabase.h"
#include "cli/report/ReportOptions.h"
#include "cli/report/ReportOutput.h"

namespace norvane {

int RunReportCommand(const std::vector<std::string>& args, const char* programName)
{
    const int64_t nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const ReportParseResult parsed = ParseReportCommandLine(args, nowMs);
    if (!parsed.ok) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", programName, parsed.error.c_str(), programName);
        return 2;
    }
    const ReportOptions& options = parsed.options;
    // Reading files can leave several errors and still give figures, so they are collected here
    // and only change the exit code at the end. A database failure leaves no figures worth showing
    // and returns at once.
    std::vector<std::string> errors;
    ReportFigures figures;
    if (options.FromDatabase()) {
        std::string error;
        if (!ReportFromDatabase(options.sources[0], options.filter, options.groupBy, figures, error)) {
            std::fprintf(stderr, "%s: %s\n", programName, error.c_str());
            return 1;
        }
    } else {
        figures = ReportFromFiles(options.sources, options.filter, options.groupBy, errors);
    }
    for (const std::string& error : errors) std::fprintf(stderr, "%s: %s\n", programName, error.c_str());

    const std::string text = options.json ? ReportJson(figures, options.filter) + "\n"
                                          : ReportText(figures, options.filter);
    // The flush belongs to the test: fwrite may only fill the buffer, and a full disk or closed
    // pipe then shows up when it is emptied.
    const bool shown = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
    if (!shown) {
        std::fprintf(stderr, "%s: cannot write the report to standard output\n", programName);
        return 1;
    }
    // The page comes after standard output, so a page that cannot be written does not cost the
    // user the report.
    if (!options.htmlPath.empty()) {
        const std::string page = ReportHtml(figures, options.filter);
        std::string reason;
        const FileResult written =
            WriteRegularFile(options.htmlPath, std::vector<uint8_t>(page.begin(), page.end()), reason);
        if (written != FileResult::Done) {
            std::fprintf(stderr, "%s: Error: cannot write %s: %s\n", programName,
                         PrintableText(options.htmlPath).c_str(), reason.c_str());
            return written == FileResult::NotARegularFile ? 2 : 1;
        }
    }
    return errors.empty() ? 0 : 1;
}

}  // namespace norvane
