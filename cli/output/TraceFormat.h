#pragma once

#include <cstdint>
#include <string>

namespace norvane {

// "03 09 F4": the bytes of one write in hex, upper case, separated by blanks.
std::string HexBytes(const uint8_t* bytes, int32_t length);

// "[    1234 ms] TX 03 09 F4": one --trace line (no line break) with the
// milliseconds since the program started.
std::string TraceLine(uint64_t elapsedMs, const char* direction, const std::string& text);

}  // namespace norvane
