// The report over a record file of any bytes (plain, or gzip when it starts
// with gzip's magic): the line reader, the simdjson parser, the tally and the
// text, JSON and HTML made from it. Checks that every line is accounted for
// once and that the figures add up.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "cli/report/RecordFiles.h"
#include "cli/report/ReportOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = memfd_create("records", 0);
    if (fd < 0) return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::vector<std::string> errors;
    for (norvane::GroupBy by : {norvane::GroupBy::None, norvane::GroupBy::Hour}) {
        const norvane::ReportFigures figures = norvane::ReportFromFiles({path}, {}, by, errors);
        const auto& totals = figures.totals.counts;
        Check(totals.runs == figures.recordsRead);
        Check(totals.successes <= totals.runs);
        uint64_t lines = 0;
        for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
        // Plain input: each line is a record, a skipped line or blank (a .gz
        // may hold any number of lines).
        if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) Check(figures.recordsRead + figures.SkippedCount() <= lines + 1);
        uint64_t slotRuns = 0;
        for (const auto& slot : figures.slots) slotRuns += slot.counts.runs;
        Check(slotRuns == totals.runs);
        uint64_t causes = 0;
        for (const auto& cause : figures.causes) causes += cause.count;
        Check(causes == totals.Failures());
        uint64_t binned = 0;
        for (const auto& bin : figures.histogram) binned += bin.count;
        Check(binned == totals.runs);
        Check(!norvane::ReportText(figures, {}).empty());
        Check(!norvane::ReportJson(figures, {}).empty());
        Check(!norvane::ReportHtml(figures, {}).empty());
    }
    close(fd);
    return 0;
}
