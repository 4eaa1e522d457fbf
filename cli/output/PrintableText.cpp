/*
 * Decides which bytes may reach a terminal unchanged. `Utf8SequenceLength` decodes and checks one
 * sequence; `PrintableText` walks the text by the length it returns, copying sound sequences whole
 * and escaping the rest byte by byte. The index passed in must lie inside the text, as it is read
 * before any check.
 */
#include "cli/output/PrintableText.h"

#include <cstdint>
#include <cstdio>

namespace norvane {

size_t Utf8SequenceLength(std::string_view text, size_t i)
{
    const auto byte = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    uint32_t codePoint = 0;
    if (byte < 0x80) {
        return 1;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        length = 2;
        codePoint = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        length = 3;
        codePoint = byte & 0x0Fu;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        length = 4;
        codePoint = byte & 0x07u;
    } else {
        // Continuation bytes 80..BF cannot start a sequence, C0 and C1 could only start overlong
        // ones, and F5 and up would pass U+10FFFF.
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0u) != 0x80u) return 0;
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not valid UTF-8.
    if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000)) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    if (codePoint > 0x10FFFF) return 0;
    return length;
}

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](unsigned char byte) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    };
    for (size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const size_t length = Utf8SequenceLength(text, i);
        // C1 controls (U+0080..U+009F) are two bytes, C2 80..C2 9F.
        const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
        if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
            // A C1 control is valid UTF-8, so both its bytes are escaped together: C2 9B becomes
            // \xC2\x9B. An invalid byte is escaped alone and the next is judged afresh.
            const size_t count = c1 ? 2 : 1;
            for (size_t k = 0; k < count; ++k) escape(static_cast<unsigned char>(text[i + k]));
            i += count;
        } else if (byte == '\\') {
            // Doubled so that a literal \x1B in a name differs from an escaped 1B byte.
            out += "\\\\";
            ++i;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace norvane
