/*
 * Brings the window to the front, then sends the whole key stroke, modifiers included, as one
 * SendInput batch. The order matters because the system hands the keys to whichever window is in
 * front.
 */
#include "tests/app/win32/DriverKeyboard.h"

#include <vector>

namespace norvane::win32::test {

namespace {

constexpr DWORD kForegroundLimitMs = 10000;
constexpr DWORD kPollMs = 10;

INPUT KeyInput(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

bool BringToFront(HWND window)
{
    const ULONGLONG end = GetTickCount64() + kForegroundLimitMs;
    while (GetForegroundWindow() != window) {
        if (GetTickCount64() >= end) {
            return false;
        }
        // The system may refuse this call, so its result is ignored and the loop looks at the real
        // foreground window again.
        SetForegroundWindow(window);
        Sleep(kPollMs);
    }
    return true;
}

}  // namespace

bool PressKey(HWND window, WORD key, std::initializer_list<WORD> modifiers)
{
    if (!BringToFront(window)) {
        return false;
    }
    std::vector<INPUT> inputs;
    for (WORD modifier : modifiers) {
        inputs.push_back(KeyInput(modifier, false));
    }
    inputs.push_back(KeyInput(key, false));
    inputs.push_back(KeyInput(key, true));
    // Released in reverse order: F4 with VK_MENU gives Alt down, F4 down, F4 up, Alt up, four
    // inputs.
    for (auto modifier = std::rbegin(modifiers); modifier != std::rend(modifiers); ++modifier) {
        inputs.push_back(KeyInput(*modifier, true));
    }
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    return sent == inputs.size();
}

}  // namespace norvane::win32::test
