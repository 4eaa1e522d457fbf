/*
 * Formats the text of trace lines: `HexBytes` renders a block of bytes, and `TraceLine` puts a
 * time stamp and direction before any text.
 */
#include "cli/output/TraceFormat.h"

#include <cstdio>

namespace norvane {

std::string HexBytes(const uint8_t* bytes, int32_t length)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // A null pointer or a length of zero or less gives an empty string.
    if (bytes == nullptr || length <= 0) return text;
    text.reserve(static_cast<size_t>(length) * 3);
    for (int32_t i = 0; i < length; ++i) {
        if (i > 0) text += ' ';
        // High half first: F4 gives digits 15 and 4, "F4".
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string TraceLine(uint64_t elapsedMs, const char* direction, const std::string& text)
{
    char stamp[40];
    // Padded to eight digits so that columns line up; longer times widen the field and still fit
    // the buffer.
    std::snprintf(stamp, sizeof stamp, "[%8llu ms] ", static_cast<unsigned long long>(elapsedMs));
    return std::string(stamp) + direction + " " + text;
}

}  // namespace norvane
