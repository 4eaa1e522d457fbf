/*
 * Goes through the wanted controls one at a time: finds the handle, gets its IAccessible object,
 * reads role and name, and adds a line of text for each difference. The first control found at the
 * head of the list also serves as a probe: if its answer shows that the system has no object of
 * the control's own, the loop ends there. COM is set up before the loop and taken down after it.
 */
#include "tests/app/win32/DriverAccessibility.h"

#include <initguid.h>
#include <oleacc.h>

#include <cstdio>

#include "tests/app/win32/FindChild.h"

namespace norvane::win32::test {

namespace {

std::wstring OwnText(HWND control)
{
    // Longer text is cut to 511 characters and the terminator; a failed read leaves the zeroed
    // buffer, so an empty string.
    wchar_t text[512] = {};
    GetWindowTextW(control, text, 512);
    return text;
}

std::wstring Hex(HRESULT result)
{
    wchar_t text[16] = {};
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

std::vector<std::wstring> AccessibleProblems(HWND window,
                                             const std::vector<AccessibleControl>& wanted,
                                             bool& answered)
{
    std::vector<std::wstring> problems;
    answered = true;
    // S_FALSE (COM already set up on this thread) counts as success and needs its own
    // CoUninitialize; a failure such as RPC_E_CHANGED_MODE must not be paired with one.
    const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    for (const AccessibleControl& control : wanted) {
        HWND handle = FindChild(window, control.id);
        if (handle == nullptr) {
            problems.push_back(L"no control with id " + std::to_wstring(control.id));
            continue;
        }
        IAccessible* accessible = nullptr;
        const HRESULT found = AccessibleObjectFromWindow(
            handle, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
            reinterpret_cast<void**>(&accessible));
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        // Starts as VT_EMPTY, so a role that could not be read fails the VT_I4 tests below and is
        // reported as -1.
        VARIANT role{};
        if (SUCCEEDED(found) && accessible != nullptr) {
            accessible->get_accRole(self, &role);
        }
        // Compares addresses, not contents: `control` refers into `wanted`, so a later entry with
        // equal values is not taken for the first.
        const bool first = &control == &wanted.front();
        // A system without the controls' own MSAA objects (Wine 8 answers
        // E_NOINTERFACE, or a plain client object for every control) cannot
        // say what Windows says.
        if (first && (found == E_NOINTERFACE ||
                      (role.vt == VT_I4 && role.lVal == ROLE_SYSTEM_CLIENT &&
                       control.role != ROLE_SYSTEM_CLIENT))) {
            answered = false;
            std::fwprintf(stdout, L"MSAA here has no objects of the controls' own (%ls, role "
                                  L"%ld): names and roles not checked\n",
                          Hex(found).c_str(), role.vt == VT_I4 ? role.lVal : -1L);
            if (accessible != nullptr) {
                accessible->Release();
            }
            break;
        }
        if (FAILED(found) || accessible == nullptr) {
            problems.push_back(L"no MSAA object for id " + std::to_wstring(control.id) + L" (" +
                               Hex(found) + L")");
            continue;
        }
        BSTR name = nullptr;
        accessible->get_accName(self, &name);
        // A null BSTR stands for an empty name, but std::wstring cannot be built from null. The
        // text is copied before the BSTR is freed.
        const std::wstring said = name != nullptr ? std::wstring(name) : std::wstring();
        SysFreeString(name);
        const std::wstring expected = control.name.empty() ? OwnText(handle) : control.name;
        if (said != expected) {
            problems.push_back(L"id " + std::to_wstring(control.id) + L" is named \"" + said +
                               L"\", wanted \"" + expected + L"\"");
        }
        if (role.vt != VT_I4 || role.lVal != control.role) {
            problems.push_back(L"id " + std::to_wstring(control.id) + L" has role " +
                               std::to_wstring(role.vt == VT_I4 ? role.lVal : -1L) +
                               L", wanted " + std::to_wstring(control.role));
        }
        accessible->Release();
    }
    if (comReady) {
        CoUninitialize();
    }
    return problems;
}

}  // namespace norvane::win32::test
