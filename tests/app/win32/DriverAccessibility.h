#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace norvane::win32::test {

// What a screen reader is told about a control through MSAA.
struct AccessibleControl {
    int id;             // the control's identifier in the updater window
    LONG role;          // ROLE_SYSTEM_...
    std::wstring name;  // empty: the control's own text
};

// Asks MSAA for each control's role and name, as a screen reader does, and
// returns what differs from `wanted` (empty when all is right). Sets
// `answered` to false, with nothing checked, on a system whose MSAA has no
// objects of the controls' own (Wine 8 gives every control a plain client
// object named by its text, and keeps no annotated names).
std::vector<std::wstring> AccessibleProblems(HWND window,
                                             const std::vector<AccessibleControl>& wanted,
                                             bool& answered);

}  // namespace norvane::win32::test
