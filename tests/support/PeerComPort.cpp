/*
 * Builds the byte commands that script the port's far end, and reopens the port after a hang-up.
 * Both builders start from one shared head of a letter and a delay, high byte first, and only
 * return bytes; the caller writes them to the port.
 */
#include "tests/support/PeerComPort.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

namespace norvane::test {

namespace {

constexpr DWORD kOpenRetryLimitMs = 5000;
constexpr DWORD kOpenRetryPauseMs = 20;
constexpr size_t kHeadBytes = 3;  // command letter, delay high, delay low

// Made at its full size at once: growing it byte by byte draws a false
// buffer-overflow warning from GCC 12.
std::vector<uint8_t> Command(char letter, uint16_t delayMs, size_t extraBytes)
{
    std::vector<uint8_t> command(kHeadBytes + extraBytes);
    command[0] = static_cast<uint8_t>(letter);
    command[1] = static_cast<uint8_t>(delayMs >> 8);
    command[2] = static_cast<uint8_t>(delayMs & 0xFF);
    return command;
}

}  // namespace

std::string PeerPortName()
{
    const char* name = std::getenv("NORVANE_TEST_PEER_PORT");
    return name != nullptr ? name : "";
}

std::vector<uint8_t> PeerSendsAfter(uint16_t delayMs, std::initializer_list<uint8_t> bytes)
{
    std::vector<uint8_t> command = Command('S', delayMs, 1 + bytes.size());
    // The count travels in one byte, so a list holds at most 255 bytes. Two bytes after 300 ms
    // give 'S', 01, 2C, 02, then the two bytes.
    command[kHeadBytes] = static_cast<uint8_t>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), command.begin() + kHeadBytes + 1);
    return command;
}

std::vector<uint8_t> PeerHangsUpAfter(uint16_t delayMs)
{
    return Command('H', delayMs, 0);
}

bool OpenWithRetries(const std::function<bool()>& open)
{
    const ULONGLONG end = GetTickCount64() + kOpenRetryLimitMs;
    while (!open()) {
        // Time is checked only after a failed try, so `open` runs at least once.
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(kOpenRetryPauseMs);
    }
    return true;
}

}  // namespace norvane::test
