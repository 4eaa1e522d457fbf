#pragma once

#include <string>
#include <string_view>

namespace norvane {

// UTF-8, the program's own text, to and from UTF-16, the Windows API's. Bytes
// that are not valid UTF-8 become U+FFFD, as the system converts them; an
// empty text stays empty. Windows only (WideText_win32.cpp).
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace norvane
