/*
 * Builds JSON text by appending to strings, with no document tree in between. Each member goes
 * through `AddKey`, which writes the comma, the quoted key and the colon, after which the caller
 * appends the value. `JsonQuote` does the escaping for keys and string values alike. Nothing
 * checks for a repeated key: adding one twice writes it twice.
 */
#include "cli/output/JsonWriter.h"

#include <cstdio>

#include "cli/output/PrintableText.h"

namespace norvane {

namespace {

void AppendUnicodeEscape(std::string& out, unsigned value)
{
    // Six characters and the terminator need 7 bytes; the mask keeps the value to four hex digits.
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", value & 0xFFFFu);
    out += escaped;
}

}  // namespace

std::string JsonQuote(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            const size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                // A byte that is no UTF-8 becomes a lone low surrogate,
                // U+DC80..U+DCFF, as the surrogateescape error handler
                // (Python's os.fsdecode/os.fsencode) reads and writes names:
                // never taken for another name, and the bytes can be had back.
                AppendUnicodeEscape(out, 0xDC00u | byte);
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // JSON requires escapes below 0x20; DEL is escaped as well, though JSON would allow it
            // raw.
            if (byte < 0x20 || byte == 0x7F) {
                AppendUnicodeEscape(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++i;
    }
    out += '"';
    return out;
}

void JsonObject::AddKey(std::string_view key)
{
    // `body_` starts as the opening brace alone, so a size of 1 means no member yet and no comma.
    if (body_.size() > 1) body_ += ',';
    body_ += JsonQuote(key);
    body_ += ':';
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view value)
{
    AddKey(key);
    body_ += JsonQuote(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, int64_t value)
{
    AddKey(key);
    body_ += std::to_string(value);
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, bool value)
{
    AddKey(key);
    body_ += value ? "true" : "false";
    return *this;
}

JsonObject& JsonObject::AddNull(std::string_view key)
{
    AddKey(key);
    body_ += "null";
    return *this;
}

JsonObject& JsonObject::AddRaw(std::string_view key, std::string_view json)
{
    AddKey(key);
    // Appended unquoted and unchecked: a malformed value would spoil the whole object.
    body_ += json;
    return *this;
}

std::string JsonArray(const std::vector<std::string>& values)
{
    std::string text = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ',';
        text += values[i];
    }
    return text + "]";
}

}  // namespace norvane
