/*
 * Turns the simulator's counters into one JSON object, built by hand in a string stream. Only the
 * model text goes through the quoting helper; numbers and flags are streamed directly. Nothing in
 * the summary is changed, so the text is a snapshot of the moment of the call.
 */
#include "devsim/SimSummary.h"

#include <sstream>

namespace norvane {

namespace {

// Quotes and backslashes get a backslash in front, so a"b becomes "a\"b"; an empty text gives a
// pair of quotes.
std::string JsonString(const std::string& text) {
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // JSON forbids raw control characters inside strings, so a tab or line break becomes a
            // space. The cast keeps bytes from 0x80 up from comparing as negative and being
            // blanked too.
            quoted += ' ';
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

}  // namespace

std::string SimSummary::ToJson() const {
    std::ostringstream out;
    out << "{\n  \"model\": " << JsonString(model) << ",\n  \"seed\": " << seed
        << ",\n  \"lineRate\": " << (lineRate ? "true" : "false") << ",\n  \"framesByKind\": {";
    // The loop index doubles as the CommandKind value, so the kinds must run from 0 without gaps
    // for names and counts to pair up.
    for (int i = 0; i < kCommandKindCount; ++i) {
        out << (i == 0 ? "" : ", ") << "\"" << CommandKindName(static_cast<CommandKind>(i))
            << "\": " << framesByKind[i];
    }
    out << "},\n"
        << "  \"accepted\": " << accepted << ",\n"
        << "  \"refusals\": " << refusals << ",\n"
        << "  \"unanswered\": " << unanswered << ",\n"
        << "  \"checksumErrors\": " << checksumErrors << ",\n"
        << "  \"fillBytesDropped\": " << fillBytesDropped << ",\n"
        << "  \"partialsAbandoned\": " << partialsAbandoned << ",\n"
        << "  \"ramBytesWritten\": " << ramBytesWritten << ",\n"
        << "  \"flashBytesWritten\": " << flashBytesWritten << ",\n"
        << "  \"flashBlocksWritten\": " << flashBlocksWritten << ",\n"
        << "  \"erases\": " << erases << ",\n"
        << "  \"bytesReceived\": " << bytesReceived << ",\n"
        << "  \"bytesSent\": " << bytesSent << ",\n"
        << "  \"faultBytesSent\": " << faultBytesSent << ",\n"
        << "  \"unplugged\": " << (unplugged ? "true" : "false") << ",\n"
        << "  \"silent\": " << (silent ? "true" : "false") << ",\n"
        << "  \"activeMs\": " << activeMs << ",\n"
        << "  \"processingMs\": " << processingMs << "\n}\n";
    return out.str();
}

}  // namespace norvane
