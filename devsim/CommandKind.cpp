/*
 * Maps command kinds to their text names and back through one table indexed by enum value, so
 * kNames must keep the order of CommandKind.
 */
#include "devsim/CommandKind.h"

#include <array>

namespace norvane {

namespace {
constexpr std::array<const char*, kCommandKindCount> kNames = {
    "debug-on", "reset", "ram-write", "run-code", "erase", "flash-write", "unknown", "empty",
};
}  // namespace

const char* CommandKindName(CommandKind kind) {
    const auto index = static_cast<size_t>(kind);
    return index < kNames.size() ? kNames[index] : "unknown";
}

std::optional<CommandKind> ParseCommandKind(std::string_view name) {
    // The aliases work on input only; CommandKindName does not return them.
    if (name == "ram-block") return CommandKind::RamWrite;
    if (name == "flash-block") return CommandKind::FlashWrite;
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) return static_cast<CommandKind>(i);
    }
    return std::nullopt;
}

}  // namespace norvane
