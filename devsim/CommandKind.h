#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvane {

// What one unit the device answers was: a command frame, or for FlashWrite the
// pair of command frame and flash data block. `Empty` is a valid frame without
// payload (02 FE), `Unknown` a command code the boot monitor does not know.
enum class CommandKind : uint8_t {
    DebugOn,
    Reset,
    RamWrite,
    RunCode,
    Erase,
    FlashWrite,
    Unknown,
    Empty,
};

inline constexpr int kCommandKindCount = 8;

// Lower-case names used in options and in the JSON summary: "debug-on",
// "reset", "ram-write", "run-code", "erase", "flash-write", "unknown", "empty".
const char* CommandKindName(CommandKind kind);

// Accepts the names above and the aliases "ram-block" and "flash-block".
std::optional<CommandKind> ParseCommandKind(std::string_view name);

}  // namespace norvane
