#pragma once

#include <string>
#include <string_view>

namespace norvane {

// `text` as it may go to a terminal: control characters (C0, DEL, C1) and
// bytes that are not valid UTF-8 become \xNN, a backslash becomes \\, so a
// name (a port path can hold any byte) can neither move the cursor nor
// change colours, and two different names never look alike.
std::string PrintableText(std::string_view text);

// Length of the valid UTF-8 sequence that starts at text[i] (1 for ASCII),
// or 0 when none starts there (a stray byte, a cut or overlong sequence, a
// surrogate, beyond U+10FFFF).
size_t Utf8SequenceLength(std::string_view text, size_t i);

}  // namespace norvane
