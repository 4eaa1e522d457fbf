/*
 * Lowers a serial adapter's latency timer through its sysfs attribute and later puts the old value
 * back. The device path is reduced to a tty name, which locates the attribute; the returned state
 * carries that location and the values read. RestoreLatencyTimer works from this state alone, so
 * the caller must keep it until then.
 */
#include "serial/LatencyTimer.h"
#include "serial/NetworkPortAddress.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace norvane {

namespace {

// The tty name of a device path, following links (/dev/serial/by-id/...).
std::string TtyName(const std::string& devicePath)
{
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(devicePath, error);
    // A path that cannot be resolved is used as written, so /dev/ttyUSB0 still yields ttyUSB0.
    const std::filesystem::path& path = error ? std::filesystem::path(devicePath) : resolved;
    return path.filename().string();
}

bool ReadMilliseconds(const std::string& path, uint32_t& value)
{
    std::ifstream in(path);
    std::string text;
    if (!in || !std::getline(in, text)) {
        return false;
    }
    const char* end = text.data() + text.size();
    // Text that starts with no digit or overflows 32 bits fails and leaves `value` unchanged.
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && ptr != text.data();
}

bool WriteMilliseconds(const std::string& path, uint32_t value)
{
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out) {
        return false;
    }
    out << value << '\n';
    // Pushes the buffered text out now, so a refused write shows in the stream state returned
    // below.
    out.flush();
    return static_cast<bool>(out);
}

}  // namespace

LatencyTimerState ReadLatencyTimer(const std::string& devicePath, const std::string& sysfsRoot)
{
    LatencyTimerState state;
    if (IsNetworkPortPath(devicePath)) {
        return state;  // the server's adapter is the server's business
    }
    const std::string name = TtyName(devicePath);
    if (name.empty() || name == "." || name == "..") {
        return state;
    }
    state.attributePath = sysfsRoot + "/class/tty/" + name + "/device/latency_timer";
    if (!ReadMilliseconds(state.attributePath, state.foundMs)) {
        state.attributePath.clear();
        return state;
    }
    state.present = true;
    state.currentMs = state.foundMs;
    // Opening for appending writes nothing; it asks only whether we may.
    state.writable = static_cast<bool>(std::ofstream(state.attributePath, std::ios::out | std::ios::app));
    return state;
}

LatencyTimerState LowerLatencyTimer(const std::string& devicePath, const std::string& sysfsRoot)
{
    LatencyTimerState state = ReadLatencyTimer(devicePath, sysfsRoot);
    if (!state.present || !state.writable || state.foundMs <= kWantedLatencyTimerMs) {
        return state;
    }
    uint32_t after = state.foundMs;
    if (WriteMilliseconds(state.attributePath, kWantedLatencyTimerMs) && ReadMilliseconds(state.attributePath, after)) {
        state.currentMs = after;
        // Judged by the value read back: 16 that now reads 1 counts as lowered; 16 that stays 16
        // does not, and RestoreLatencyTimer then writes nothing.
        state.lowered = after < state.foundMs;
    }
    return state;
}

bool RestoreLatencyTimer(const LatencyTimerState& state)
{
    uint32_t now = 0;
    if (!state.lowered || !ReadMilliseconds(state.attributePath, now) || now != state.currentMs) {
        return false;
    }
    return WriteMilliseconds(state.attributePath, state.foundMs);
}

}  // namespace norvane
