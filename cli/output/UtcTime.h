#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvane {

// Milliseconds since 1970 (UTC) to "2026-12-16T07:09:35.123Z", the records' form.
std::string UtcTimeText(int64_t ms);

// "2026-12-16T07:09:35.123Z" back to milliseconds since 1970. The fraction,
// the seconds, the time of day and the 'Z' may be left out, and a space may
// stand for the 'T' ("2026-12-16", "2026-12-16 07:00"); always UTC.
bool ParseUtcTime(std::string_view text, int64_t& ms);

}  // namespace norvane
