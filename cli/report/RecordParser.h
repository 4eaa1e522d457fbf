#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "cli/report/ReportRecord.h"

namespace norvane {

// Why a line was not taken as a record.
enum class LineVerdict {
    Record,         // a record of a schema version this program reads
    NotJson,        // not one JSON object
    NotRecord,      // JSON, but a member the report needs is missing or of the wrong type
    OtherVersion,   // a schema_version whose major number is not ours
};

// Reads run records (docs/schemas/run-record.schema.json) from JSON lines
// with simdjson. One parser per thread; it keeps its buffers between lines.
class RecordParser {
public:
    RecordParser();
    ~RecordParser();
    RecordParser(const RecordParser&) = delete;
    RecordParser& operator=(const RecordParser&) = delete;

    // `line` must be followed by at least kPadding readable bytes (any
    // values) after its end. On OtherVersion, `version` holds the version
    // text; on NotRecord, the member at fault.
    LineVerdict Parse(std::string_view line, ReportRecord& record, std::string& version);

    static constexpr size_t kPadding = 64;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace norvane
