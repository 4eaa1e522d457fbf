#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace norvane {

// "xxxxxxxx-xxxx-4xxx-Yxxx-xxxxxxxxxxxx" (lower case) from 16 random bytes:
// the version (4) and variant (10xx) bits are set here.
std::string UuidV4FromBytes(std::array<uint8_t, 16> bytes);

// A new random UUID from the system's random source (SystemRandomBytes).
// Throws Exception when the system gives no random bytes.
std::string NewUuidV4();

// The id shared by every record of this program start: made once, on first use.
const std::string& StartRunId();

// This program's version ("1.4.0"), as the build set it.
const char* ToolVersion();

}  // namespace norvane
