#pragma once

#include <windows.h>

#include <initializer_list>

namespace norvane::win32::test {

// Presses `key` with `modifiers` held (VK_SHIFT, VK_MENU for Alt), the way a
// keyboard does: the system gives the keys to the window with the keyboard,
// which must be `window` (it is brought to the front first). False when
// `window` could not be given the keyboard or the system took no keys.
bool PressKey(HWND window, WORD key, std::initializer_list<WORD> modifiers = {});

}  // namespace norvane::win32::test
