#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norvane {

// Fills `out` with `count` bytes from the operating system's cryptographic
// random source (getrandom / BCryptGenRandom). False with the system's
// reason. One file per OS.
bool SystemRandomBytes(uint8_t* out, size_t count, std::string& reason);

}  // namespace norvane
