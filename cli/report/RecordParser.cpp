/*
 * Checks one line of JSON and fills a ReportRecord from it. Parse first settles that the line is
 * an object, then that its schema version is readable, and only then takes the members one by one
 * through the small typed readers. The texts in the record are views into the parser's memory,
 * valid until the next Parse or the parser's end.
 */
#include "cli/report/RecordParser.h"

#include <simdjson.h>

#include "cli/output/UtcTime.h"

namespace norvane {

// Parse tells simdjson not to copy the line, so the bytes readable past its end must cover what
// the library may read there.
static_assert(RecordParser::kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

// The schema major version this reader knows: later minor versions only add
// members, which it ignores.
constexpr std::string_view kReadableMajor = "1";

bool Text(const simdjson::dom::object& object, std::string_view key, std::string_view& out)
{
    return object[key].get_string().get(out) == simdjson::SUCCESS;
}

// A member that is a string or null (null and absent-when-optional: empty).
bool TextOrNull(const simdjson::dom::object& object, std::string_view key, std::string_view& out,
                bool optional = false)
{
    // Absence and null both clear `out`, but absence passes only for an optional member. A value
    // of another type, such as a number, fails in either case.
    simdjson::dom::element element;
    if (object[key].get(element) != simdjson::SUCCESS) {
        out = {};
        return optional;
    }
    if (element.is_null()) {
        out = {};
        return true;
    }
    return element.get_string().get(out) == simdjson::SUCCESS;
}

// A number written with a fraction, such as 1.0, is refused, and so is one outside the int64
// range.
bool Integer(const simdjson::dom::object& object, std::string_view key, int64_t& out)
{
    return object[key].get_int64().get(out) == simdjson::SUCCESS;
}

// "f6b13558-b4f8-47e3-90dd-0f13cbad728a" to its 128 bits.
bool Uuid(const simdjson::dom::object& object, std::string_view key, uint64_t& high, uint64_t& low)
{
    // A length of 36 with dashes at the four fixed places leaves exactly 32 hex digits, 16 for
    // each half. The example above gives high 0xf6b13558b4f847e3 and low 0x90dd0f13cbad728a.
    // Either letter case is taken, so both spellings of an id yield the same bits.
    std::string_view text;
    if (!Text(object, key, text) || text.size() != 36) return false;
    high = 0;
    low = 0;
    unsigned digits = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        unsigned value = 0;
        if (c >= '0' && c <= '9') value = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') value = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') value = static_cast<unsigned>(c - 'A' + 10);
        else return false;
        uint64_t& half = digits < 16 ? high : low;
        half = half << 4 | value;
        ++digits;
    }
    return true;
}

bool Time(const simdjson::dom::object& object, std::string_view key, int64_t& out)
{
    std::string_view text;
    return Text(object, key, text) && ParseUtcTime(text, out);
}

}  // namespace

// Kept for the life of the RecordParser, so the simdjson buffers are reused from line to line.
struct RecordParser::State {
    simdjson::dom::parser parser;
};

RecordParser::RecordParser() : state_(std::make_unique<State>()) {}
RecordParser::~RecordParser() = default;

LineVerdict RecordParser::Parse(std::string_view line, ReportRecord& record, std::string& version)
{
    simdjson::dom::element root;
    if (state_->parser.parse(line.data(), line.size(), false).get(root) != simdjson::SUCCESS) {
        return LineVerdict::NotJson;
    }
    simdjson::dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS) return LineVerdict::NotJson;

    std::string_view schema;
    if (!Text(object, "schema_version", schema)) {
        version = "schema_version";
        return LineVerdict::NotRecord;
    }
    // The major number needs a dot after it: "1.4" is read, while "2.0" and a bare "1" are
    // reported as another version. This comes before the member checks, so a line of another
    // version is not blamed for a missing member.
    const size_t dot = schema.find('.');
    if (schema.substr(0, dot) != kReadableMajor || dot == std::string_view::npos) {
        version = std::string(schema);
        return LineVerdict::OtherVersion;
    }

    int64_t duration = 0;
    // The chain stops at the first member that fails and names it in `version`. Members before it
    // are already written, so the record is complete only when the verdict is Record.
    const char* fault = nullptr;
    if (!Integer(object, "slot", record.slot)) fault = "slot";
    else if (!Time(object, "start", record.startMs)) fault = "start";
    else if (!Time(object, "end", record.endMs)) fault = "end";
    else if (!Integer(object, "durationMs", duration) || duration < 0) fault = "durationMs";
    else if (!TextOrNull(object, "host", record.host)) fault = "host";
    else if (!Text(object, "port", record.port)) fault = "port";
    else if (!Text(object, "model", record.model)) fault = "model";
    else if (!Integer(object, "resultCode", record.resultCode)) fault = "resultCode";
    else if (!Text(object, "outcome", record.outcome) || record.outcome.empty()) fault = "outcome";
    else if (!TextOrNull(object, "detail", record.detail)) fault = "detail";
    else if (!TextOrNull(object, "slot_label", record.slotLabel)) fault = "slot_label";
    else if (!TextOrNull(object, "physical_path", record.physicalPath)) fault = "physical_path";
    else if (!TextOrNull(object, "lot", record.lot, true)) fault = "lot";
    else if (!Uuid(object, "event_id", record.eventHigh, record.eventLow)) fault = "event_id";
    if (fault != nullptr) {
        version = fault;
        return LineVerdict::NotRecord;
    }
    // The sign was checked in the chain, so the cast cannot turn a negative duration into a huge
    // one.
    record.durationMs = static_cast<uint64_t>(duration);
    return LineVerdict::Record;
}

}  // namespace norvane
