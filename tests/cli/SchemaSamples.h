#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace norvane::test {

// Keeps what a norvane-flash process wrote for the schema check that runs
// after the tests (scripts/dev/check-records): its --json output as
// <NORVANE_SCHEMA_SAMPLES>/*.output.jsonl and the records its --log file
// gained while it ran as *.records.jsonl; a --report's --json as *.report.json.
// Does nothing for other programs or when the variable is not set.
class SchemaSamples {
public:
    explicit SchemaSamples(const std::vector<std::string>& argv);
    // Called once the process has ended by itself with its whole stdout.
    void Keep(const std::string& stdoutText) const;

private:
    std::string folder_;
    bool json_ = false;
    bool report_ = false;  // --report: its --json goes to *.report.json
    std::string logPath_;
    off_t logSizeAtStart_ = 0;
};

// For output a test made in-process (a display writing to a file, a run log
// it opened itself): keeps `text` as <NORVANE_SCHEMA_SAMPLES>/*.output.jsonl
// or *.records.jsonl for the same check. Does nothing when the variable is
// not set or the text is empty.
enum class SampleKind { Output, Records };
void KeepSchemaSample(SampleKind kind, const std::string& text);

}  // namespace norvane::test
