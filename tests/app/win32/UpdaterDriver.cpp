// Drives the real norvane-updater.exe from outside, through user32 only, the
// way a user (or an accessibility tool) would: finds the window and its
// controls, reads texts with WM_GETTEXT, presses buttons with BM_CLICK or
// keys on the keyboard (SendInput) and asks the window to close with
// WM_CLOSE. Every wait polls for a state with a generous limit; nothing waits
// a fixed time.
//
//   norvane-updater-driver UPDATER_EXE program PORT_NAME   a successful run
//   norvane-updater-driver UPDATER_EXE refused PORT_NAME   a run the device refuses, and why
//   norvane-updater-driver UPDATER_EXE mismatch PORT_NAME  a port named for ZKM-420: asked, No, No, Yes
//   norvane-updater-driver UPDATER_EXE help PORT_NAME      /HELP then /ZKM-420, no run
//   norvane-updater-driver UPDATER_EXE keys PORT_NAME      a successful run by keys alone
//   norvane-updater-driver UPDATER_EXE close-keys PORT_NAME  Escape and Alt+F4 close
//   norvane-updater-driver UPDATER_EXE design PORT_NAME DPI  the design at DPI, by keys
//   norvane-updater-driver UPDATER_EXE start               the first panel, then closed
//
// PORT_NAME is the friendly name of the simulated device's port, which must
// begin with "ZKS-310"; DPI is the screen's (96 unless given), by which every
// place of the design is scaled. Exit code 0 when every check passed; 1 (with
// the failed check on stderr) otherwise. The updater is never left running.
#include <windows.h>
#include <commctrl.h>
#include <oleacc.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/win32/ControlIds.h"
#include "app/win32/WindowDpi.h"
#include "tests/app/win32/DriverAccessibility.h"
#include "tests/app/win32/DriverKeyboard.h"
#include "tests/app/win32/FindChild.h"

namespace {

using namespace norvane::win32;
using namespace norvane::win32::test;

constexpr DWORD kFindWindowLimitMs = 60000;
constexpr DWORD kStepLimitMs = 15000;
// How long the focus must stay where it was given, and how many times the
// question is answered No before Yes.
constexpr DWORD kFocusHoldMs = 500;
constexpr int kMismatchRounds = 4;
constexpr DWORD kRunLimitMs = 180000;
constexpr DWORD kExitLimitMs = 20000;
constexpr DWORD kPollMs = 10;
constexpr DWORD kRunPollMs = 250;
constexpr UINT kSendLimitMs = 10000;

const std::wstring kCompleted = L"Completed succesfully - Please, Restart the device!";
const std::wstring kHeading = L"ZKS-310 Norvane Controller Firmware Updater";
const std::wstring kHelpText =
    L"Short Help:\r\nUse this application to change ZKS-310 or ZKM-420 device firmware to "
    L"Norvane Controller firmware for use with Kestrine device(s).\r\n\r\nThe device type can be "
    L"pre-selected with command line options '/ZKS-310' and '/ZKM-420'. Use '/HELP' to see this "
    L"message again.\r\n\r\nIf no device type is selected by command-line, then the user is "
    L"presented with device type selection in the GUI";
// The class and the text's identifier of a system message box.
constexpr const wchar_t* kMessageBoxClass = L"#32770";
constexpr int kMessageBoxTextId = 0xFFFF;

PROCESS_INFORMATION g_updater{};
ULONGLONG g_launchedMs = 0;
int g_failures = 0;
// The screen's DPI: the design's pixels are scaled by it / 96.
UINT g_dpi = kDesignDpi;

int Scaled(int pixels) { return ScalePixels(pixels, g_dpi); }

void Fail(const std::wstring& what)
{
    std::fwprintf(stderr, L"FAIL: %ls\n", what.c_str());
    ++g_failures;
}

[[noreturn]] void Abort(const std::wstring& what)
{
    Fail(what);
    if (g_updater.hProcess != nullptr) {
        TerminateProcess(g_updater.hProcess, 3);
        WaitForSingleObject(g_updater.hProcess, kExitLimitMs);
    }
    std::exit(1);
}

void Check(bool condition, const std::wstring& what)
{
    if (!condition) {
        Fail(what);
    }
}

// Tells whoever watches the driver's output (the updater's CPU use is
// measured from outside the Wine process) that a stretch of the run begins or
// ends.
void Mark(const wchar_t* what)
{
    std::fwprintf(stdout, L"%ls\n", what);
    std::fflush(stdout);
}

bool WaitFor(const std::function<bool()>& condition, DWORD limitMs, DWORD pollMs = kPollMs)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    while (!condition()) {
        if (GetTickCount64() >= end) {
            return condition();
        }
        Sleep(pollMs);
    }
    return true;
}

// Whether `condition` stays true for `spanMs`, looked at every poll.
bool Holds(const std::function<bool()>& condition, DWORD spanMs, DWORD pollMs = kPollMs)
{
    const ULONGLONG end = GetTickCount64() + spanMs;
    while (GetTickCount64() < end) {
        if (!condition()) {
            return false;
        }
        Sleep(pollMs);
    }
    return condition();
}

struct WindowSearch {
    DWORD processId;
    const wchar_t* className;
    HWND found;
};

BOOL CALLBACK MatchUpdaterWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && std::wcscmp(className, search->className) == 0 &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindUpdaterWindow(const wchar_t* className = kWindowClassName)
{
    WindowSearch search{g_updater.dwProcessId, className, nullptr};
    EnumWindows(MatchUpdaterWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The window's control with the given identifier, at any depth.
HWND Find(HWND window, int id)
{
    HWND found = FindChild(window, id);
    if (found == nullptr) {
        Abort(L"no control with id " + std::to_wstring(id));
    }
    return found;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendLimitMs,
                             &result)) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

std::wstring Text(HWND window)
{
    wchar_t buffer[512] = {};
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(buffer),
                             SMTO_NORMAL, kSendLimitMs, &copied)) {
        return L"<no answer>";
    }
    return std::wstring(buffer, copied);
}

void Click(HWND button) { Send(button, BM_CLICK); }

HWND FocusOf(HWND window)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) {
        return nullptr;
    }
    return info.hwndFocus;
}

// The control's place in its parent's client area.
RECT PlaceInParent(HWND control)
{
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

std::wstring Describe(const RECT& rect)
{
    return std::to_wstring(rect.left) + L"," + std::to_wstring(rect.top) + L" " +
           std::to_wstring(rect.right - rect.left) + L"x" + std::to_wstring(rect.bottom - rect.top);
}

// Checks the place of the design (left, top, width, height at 96 DPI),
// scaled to the screen's DPI.
void CheckPlace(HWND window, int id, int left, int top, int width, int height, const wchar_t* name)
{
    const RECT rect = PlaceInParent(Find(window, id));
    const RECT wanted{Scaled(left), Scaled(top), Scaled(left) + Scaled(width),
                      Scaled(top) + Scaled(height)};
    Check(EqualRect(&rect, &wanted) != FALSE,
          std::wstring(name) + L" at " + Describe(rect) + L", wanted " + Describe(wanted));
}

std::wstring VisiblePanels(HWND window)
{
    std::wstring visible;
    for (auto [id, name] : {std::pair{PNL_DeviceSelect, L"PNL_DeviceSelect"},
                            std::pair{PNL_PortSelect, L"PNL_PortSelect"},
                            std::pair{PNL_Program, L"PNL_Program"}}) {
        if (IsWindowVisible(Find(window, id))) {
            visible += name;
        }
    }
    return visible;
}

void WaitForPanel(HWND window, const std::wstring& panel)
{
    if (!WaitFor([&] { return VisiblePanels(window) == panel; }, kStepLimitMs)) {
        Abort(L"visible panel " + VisiblePanels(window) + L", wanted " + panel);
    }
}

void Launch(const std::wstring& updater, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + updater + L"\"" + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    if (!CreateProcessW(updater.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &g_updater)) {
        Abort(L"could not start " + updater + L" (error " + std::to_wstring(GetLastError()) + L")");
    }
    g_launchedMs = GetTickCount64();
}

HWND WaitForWindow()
{
    HWND window = nullptr;
    if (!WaitFor([&] { return (window = FindUpdaterWindow()) != nullptr; }, kFindWindowLimitMs)) {
        Abort(L"the updater window did not appear");
    }
    std::fwprintf(stdout, L"window visible %llu ms after the start\n",
                  GetTickCount64() - g_launchedMs);
    return window;
}

// The fixed settings of the window and where every control sits.
void CheckDesign(HWND window)
{
    wchar_t caption[128] = {};
    GetWindowTextW(window, caption, 128);
    Check(std::wstring(caption).rfind(L"Norvane Controller Updater", 0) == 0,
          std::wstring(L"caption ") + caption);
    RECT client{};
    GetClientRect(window, &client);
    Check(client.right == Scaled(369) && client.bottom == Scaled(130),
          L"client area " + Describe(client));
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    Check((style & WS_THICKFRAME) == 0 && (style & WS_MAXIMIZEBOX) == 0 &&
              (style & WS_MINIMIZEBOX) == 0 && (style & WS_SYSMENU) != 0,
          L"not a fixed dialog frame with a close box");
    RECT frame{};
    GetWindowRect(window, &frame);
    const LONG dx = (frame.left + frame.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2;
    const LONG dy = (frame.top + frame.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2;
    Check(dx >= -4 && dx <= 4 && dy >= -16 && dy <= 16,
          L"not centred: " + Describe(frame) + L" on a screen of " +
              std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" +
              std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));

    CheckPlace(window, PNL_DeviceSelect, 0, 0, 369, 130, L"PNL_DeviceSelect");
    CheckPlace(window, BTN_ZKS_310, 8, 8, 353, 54, L"BTN_ZKS_310");
    CheckPlace(window, BTN_ZKM_420, 8, 68, 353, 54, L"BTN_ZKM_420");
    CheckPlace(window, PNL_PortSelect, 0, 0, 369, 130, L"PNL_PortSelect");
    CheckPlace(window, LB_AUX1, 4, 4, 361, 16, L"LB_AUX1");
    CheckPlace(window, LB_AUX2, 4, 28, 361, 13, L"LB_AUX2");
    CheckPlace(window, Panel1, 32, 45, 305, 27, L"Panel1");
    CheckPlace(window, CB_Ports, 4, 4, 270, 21, L"CB_Ports");
    CheckPlace(window, BTN_RefreshPorts, 278, 0, 27, 27, L"BTN_RefreshPorts");
    CheckPlace(window, LB_AUX3, 4, 76, 361, 13, L"LB_AUX3");
    CheckPlace(window, BTN_Program, 32, 97, 305, 25, L"BTN_Program");
    CheckPlace(window, PNL_Program, 0, 0, 369, 130, L"PNL_Program");
    CheckPlace(window, LB_AUX_COPY1, 4, 4, 361, 16, L"LB_AUX_COPY1");
    CheckPlace(window, LB_Status, 4, 28, 361, 13, L"LB_Status");
    CheckPlace(window, PB_Progress, 4, 44, 361, 15, L"PB_Progress");
    CheckPlace(window, LB_Progress, 4, 61, 361, 13, L"LB_Progress");
    CheckPlace(window, BTN_Close, 32, 97, 305, 25, L"BTN_Close");

    Check(Text(Find(window, BTN_ZKS_310)) == L"Update ZKS-310 to Norvane Sink Controller",
          L"BTN_ZKS_310 caption");
    Check(Text(Find(window, BTN_ZKM_420)) == L"Update ZKM-420 to Norvane Source Controller",
          L"BTN_ZKM_420 caption");
    Check(Text(Find(window, BTN_Program)) == L"Program", L"BTN_Program caption");
    Check(Text(Find(window, BTN_Close)) == L"Close", L"BTN_Close caption");
    Check(Text(Find(window, BTN_RefreshPorts)).empty(), L"BTN_RefreshPorts has a caption");
    Check(Send(Find(window, BTN_RefreshPorts), BM_GETIMAGE, IMAGE_BITMAP) != 0,
          L"BTN_RefreshPorts has no picture");
    Check(Send(Find(window, PB_Progress), PBM_GETRANGE, TRUE) == 0 &&
              Send(Find(window, PB_Progress), PBM_GETRANGE, FALSE) == 100,
          L"PB_Progress range");
    Check(!IsWindowEnabled(Find(window, PB_Progress)), L"PB_Progress takes input");
}

// Chooses the model by its button and the port, and presses "Program".
void ChooseAndProgram(HWND window, const std::wstring& portName, bool modelByButton)
{
    if (modelByButton) {
        WaitForPanel(window, L"PNL_DeviceSelect");
        Check(!IsWindowEnabled(Find(window, BTN_Program)), L"Program enabled before a model");
        Check(WaitFor([&] { return FocusOf(window) == Find(window, BTN_ZKS_310); }, kStepLimitMs),
              L"focus not on the first model button");
        Click(Find(window, BTN_ZKS_310));
    }
    WaitForPanel(window, L"PNL_PortSelect");
    Check(Text(Find(window, LB_AUX1)) == kHeading, L"LB_AUX1 " + Text(Find(window, LB_AUX1)));
    Check(Text(Find(window, LB_AUX2)) == L"Select the ZKS-310 COM Port from below",
          L"LB_AUX2 " + Text(Find(window, LB_AUX2)));
    Check(Text(Find(window, LB_AUX3)).rfind(L"Norvane Controller Firmware Version to flash is ", 0) == 0,
          L"LB_AUX3 " + Text(Find(window, LB_AUX3)));
    HWND ports = Find(window, CB_Ports);
    Check(Send(ports, CB_GETCURSEL) >= 0, L"no port pre-selected");
    Check(Text(ports) == portName, L"selected port " + Text(ports));
    Check(WaitFor([&] { return FocusOf(window) == ports; }, kStepLimitMs),
          L"focus not on the port list");
    // A refresh selects the same port again.
    Click(Find(window, BTN_RefreshPorts));
    Check(Text(ports) == portName, L"selected port after refresh " + Text(ports));
    HWND program = Find(window, BTN_Program);
    if (!IsWindowEnabled(program)) {
        Abort(L"Program disabled with a port selected");
    }
    Click(program);
    Mark(L"run started");
    WaitForPanel(window, L"PNL_Program");
    Check(Text(Find(window, LB_AUX_COPY1)) == kHeading, L"LB_AUX_COPY1");
}

// Waits for the end of the run, checking on the way that the percentage never
// falls and that the window refuses to close while the run goes on. Looks
// seldom: every look is a few messages the updater must answer.
void WaitForEnd(HWND window)
{
    const ULONGLONG startMs = GetTickCount64();
    HWND close = Find(window, BTN_Close);
    HWND status = Find(window, LB_Status);
    HWND percent = Find(window, LB_Progress);
    int highest = 0;
    bool triedToClose = false;
    const bool ended = WaitFor(
        [&] {
            // Only a running "Programming ..." must not fall back; an error
            // ends with 0.
            const std::wstring before = Text(status);
            const std::wstring shown = Text(percent);
            if (before == L"Programming ..." && Text(status) == before && !shown.empty()) {
                const int value = _wtoi(shown.c_str());
                Check(value >= highest, L"percentage fell from " + std::to_wstring(highest) +
                                            L" to " + shown);
                highest = value > highest ? value : highest;
            }
            if (!triedToClose && Text(status) == L"Programming ..." && highest < 100) {
                triedToClose = true;
                Send(window, WM_CLOSE);
                Check(IsWindow(window) && IsWindowVisible(window), L"closed during the run");
                Check(!IsWindowEnabled(close), L"Close enabled during the run");
            }
            return IsWindowEnabled(close) != FALSE;
        },
        kRunLimitMs, kRunPollMs);
    if (!ended) {
        Abort(L"the run did not end; status " + Text(status));
    }
    Mark(L"run ended");
    std::fwprintf(stdout, L"run %llu ms\n", GetTickCount64() - startMs);
    Check(triedToClose, L"never saw the run in progress to try closing");
    // Close is enabled first and given the keyboard right after.
    Check(WaitFor([&] { return FocusOf(window) == close; }, kStepLimitMs),
          L"focus not on Close after the run");
}

int Program(const std::wstring& updater, const std::wstring& portName)
{
    Launch(updater, L"");
    HWND window = WaitForWindow();
    CheckDesign(window);
    ChooseAndProgram(window, portName, true);
    WaitForEnd(window);
    Check(Text(Find(window, LB_Status)) == kCompleted, L"status " + Text(Find(window, LB_Status)));
    Check(Text(Find(window, LB_Progress)) == L"100%", L"percentage " + Text(Find(window, LB_Progress)));
    Check(Send(Find(window, PB_Progress), PBM_GETPOS) == 100, L"progress bar not full");
    // Closing is honoured now: the window goes and the program ends with 0.
    Send(window, WM_CLOSE);
    return 0;
}

int Refused(const std::wstring& updater, const std::wstring& portName)
{
    // The model comes from the command line, in lower case.
    Launch(updater, L" /zks-310");
    HWND window = WaitForWindow();
    ChooseAndProgram(window, portName, false);
    WaitForEnd(window);
    Check(Text(Find(window, LB_Status)) == L"Error: Request refused",
          L"status " + Text(Find(window, LB_Status)));
    Check(Text(Find(window, LB_Progress)) == L"0%", L"percentage " + Text(Find(window, LB_Progress)));
    Check(Send(Find(window, PB_Progress), PBM_GETPOS) == 0, L"progress bar not empty");
    // Why, under the status, with the window grown to hold it and Close below it.
    HWND reason = Find(window, LB_Reason);
    Check(IsWindowVisible(reason) != FALSE, L"no reason line");
    Check(Text(reason).rfind(L"The device refused a step of the programming", 0) == 0, L"reason " + Text(reason));
    RECT client{};
    GetClientRect(window, &client);
    Check(client.right == Scaled(369) && client.bottom == Scaled(181), L"client area " + Describe(client));
    CheckPlace(window, LB_Reason, 4, 78, 361, 66, L"LB_Reason");
    CheckPlace(window, BTN_Close, 32, 148, 305, 25, L"BTN_Close");
    Click(Find(window, BTN_Close));
    return 0;
}

void Press(HWND window, WORD key, std::initializer_list<WORD> modifiers = {});

// The updater's question box, once it is up.
HWND WaitForQuestion()
{
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = FindUpdaterWindow(kMessageBoxClass)) != nullptr; }, kStepLimitMs)) {
        Abort(L"no question before programming a port named for the other model");
    }
    return box;
}

// ZKS-310 on the command line and the only port named for a ZKM-420: not
// pre-selected; chosen by the keyboard, Program (Enter) asks first; Enter
// (No, the default) and Escape leave the port panel as it was, Y (Yes)
// starts the run, which programs the device.
int Mismatch(const std::wstring& updater, const std::wstring& portName)
{
    const std::wstring question =
        L"The port " + portName + L" is named for a ZKM-420. Program it with ZKS-310 firmware?";
    Launch(updater, L" /zks-310");
    HWND window = WaitForWindow();
    WaitForPanel(window, L"PNL_PortSelect");
    HWND ports = Find(window, CB_Ports);
    Check(Send(ports, CB_GETCURSEL) == CB_ERR, L"a port named for the other model is pre-selected");
    Check(WaitFor([&] { return FocusOf(window) == ports; }, kStepLimitMs), L"focus not on the port list");
    Press(window, VK_DOWN);
    Check(WaitFor([&] { return Text(ports) == portName; }, kStepLimitMs), L"selected port " + Text(ports));
    Check(WaitFor([&] { return IsWindowEnabled(Find(window, BTN_Program)) != FALSE; }, kStepLimitMs),
          L"Program disabled with a port selected");
    // The window is activated again some time after the box has gone (the
    // window manager's word comes later); the port list must have the
    // keyboard then and keep it. Several rounds, as the order varies.
    for (int round = 0; round < kMismatchRounds; ++round) {
        for (WORD answer : {static_cast<WORD>(VK_RETURN), static_cast<WORD>(VK_ESCAPE)}) {
            const std::wstring after = L" after key " + std::to_wstring(answer) + L" (round " +
                                       std::to_wstring(round + 1) + L")";
            Press(window, VK_RETURN);
            HWND box = WaitForQuestion();
            Check(Text(Find(box, kMessageBoxTextId)) == question,
                  L"question " + Text(Find(box, kMessageBoxTextId)));
            Press(box, answer);
            Check(WaitFor([&] { return !IsWindow(box) || !IsWindowVisible(box); }, kStepLimitMs),
                  L"the question stayed" + after);
            WaitForPanel(window, L"PNL_PortSelect");
            Check(WaitFor([&] { return GetForegroundWindow() == window; }, kStepLimitMs),
                  L"the window not in front again" + after);
            Check(WaitFor([&] { return FocusOf(window) == ports; }, kStepLimitMs),
                  L"focus not back on the port list" + after);
            Check(Holds([&] { return FocusOf(window) == ports; }, kFocusHoldMs),
                  L"the port list lost the focus again" + after);
        }
    }
    Press(window, VK_RETURN);
    HWND box = WaitForQuestion();
    Press(box, 'Y');
    WaitForPanel(window, L"PNL_Program");
    Mark(L"run started");
    WaitForEnd(window);
    Check(Text(Find(window, LB_Status)) == kCompleted, L"status " + Text(Find(window, LB_Status)));
    Check(!IsWindowVisible(Find(window, LB_Reason)), L"a reason line after a success");
    Send(window, WM_CLOSE);
    return 0;
}

// "/HELP /zkm-420": the help box first, then the window on the port panel
// of ZKM-420; with no run, closing is honoured at once.
int Help(const std::wstring& updater)
{
    Launch(updater, L" /HELP /zkm-420");
    HWND box = nullptr;
    if (!WaitFor([&] { return (box = FindUpdaterWindow(kMessageBoxClass)) != nullptr; },
                 kFindWindowLimitMs)) {
        Abort(L"no help box");
    }
    Check(FindUpdaterWindow() == nullptr, L"the window is shown before the help box is closed");
    Check(Text(box) == L"Information", L"help box title " + Text(box));
    Check(Text(Find(box, kMessageBoxTextId)) == kHelpText,
          L"help text " + Text(Find(box, kMessageBoxTextId)));
    Click(Find(box, IDOK));
    HWND window = WaitForWindow();
    WaitForPanel(window, L"PNL_PortSelect");
    Check(Text(Find(window, LB_AUX1)) == L"ZKM-420 Norvane Controller Firmware Updater",
          L"LB_AUX1 " + Text(Find(window, LB_AUX1)));
    Check(Text(Find(window, LB_AUX3)) == L"Norvane Controller Firmware Version to flash is 6.0.0",
          L"LB_AUX3 " + Text(Find(window, LB_AUX3)));
    // The only port is named after the other model: nothing is selected.
    Check(Send(Find(window, CB_Ports), CB_GETCURSEL) == CB_ERR, L"a port is selected");
    Check(!IsWindowEnabled(Find(window, BTN_Program)), L"Program enabled without a port");
    Send(window, WM_CLOSE);
    return 0;
}

// Presses `key` on the keyboard with the updater window in front.
void Press(HWND window, WORD key, std::initializer_list<WORD> modifiers)
{
    if (!PressKey(window, key, modifiers)) {
        Abort(L"could not press key " + std::to_wstring(key) + L" in the updater window");
    }
}

void WaitForFocus(HWND window, int id, const wchar_t* name)
{
    Check(WaitFor([&] { return FocusOf(window) == Find(window, id); }, kStepLimitMs),
          std::wstring(L"focus not on ") + name);
}

// What screen readers must be told (an empty name: the control's own text).
void CheckAccessibility(HWND window)
{
    const std::vector<AccessibleControl> wanted = {
        {BTN_ZKS_310, ROLE_SYSTEM_PUSHBUTTON, L""},
        {BTN_ZKM_420, ROLE_SYSTEM_PUSHBUTTON, L""},
        {CB_Ports, ROLE_SYSTEM_COMBOBOX, L"Serial port"},
        {BTN_RefreshPorts, ROLE_SYSTEM_PUSHBUTTON, L"Refresh port list"},
        {LB_AUX3, ROLE_SYSTEM_STATICTEXT, L""},
        {BTN_Program, ROLE_SYSTEM_PUSHBUTTON, L""},
        {LB_Status, ROLE_SYSTEM_STATICTEXT, L""},
        {PB_Progress, ROLE_SYSTEM_PROGRESSBAR, L"Programming progress"},
        {LB_Progress, ROLE_SYSTEM_STATICTEXT, L""},
        {BTN_Close, ROLE_SYSTEM_PUSHBUTTON, L""},
    };
    bool answered = false;
    for (const std::wstring& problem : AccessibleProblems(window, wanted, answered)) {
        Fail(L"MSAA: " + problem);
    }
}

void CheckSelectedPort(HWND window, const std::wstring& portName)
{
    const std::wstring selected = Text(Find(window, CB_Ports));
    Check(selected == portName, L"selected port " + selected);
}

// The window has gone after `key` was pressed.
void CheckGone(HWND window, const wchar_t* key)
{
    Check(WaitFor([&] { return !IsWindow(window); }, kStepLimitMs),
          std::wstring(key) + L" did not close the window");
}

// The push button that Enter would press is drawn as the default (a heavier
// frame), and no other.
void CheckDefaultLook(HWND window, int id, const wchar_t* when)
{
    for (int button : {BTN_RefreshPorts, BTN_Program}) {
        const LONG type = GetWindowLongW(Find(window, button), GWL_STYLE) & BS_TYPEMASK;
        const bool asDefault = type == BS_DEFPUSHBUTTON;
        Check(asDefault == (button == id),
              L"button " + std::to_wstring(button) +
                  (asDefault ? L" drawn as the default " : L" not drawn as the default ") + when);
    }
}

// A whole run with the keyboard alone: Tab and Shift+Tab between the
// controls, Enter on the focused button or the port list, Escape and Alt+F4
// refused during the run, Enter on Close at its end.
int Keys(const std::wstring& updater, const std::wstring& portName)
{
    Launch(updater, L"");
    HWND window = WaitForWindow();
    WaitForPanel(window, L"PNL_DeviceSelect");
    WaitForFocus(window, BTN_ZKS_310, L"BTN_ZKS_310 at the start");
    Press(window, VK_TAB);
    WaitForFocus(window, BTN_ZKM_420, L"BTN_ZKM_420 after Tab");
    Press(window, VK_TAB, {VK_SHIFT});
    WaitForFocus(window, BTN_ZKS_310, L"BTN_ZKS_310 after Shift+Tab");
    Press(window, VK_RETURN);
    WaitForPanel(window, L"PNL_PortSelect");
    WaitForFocus(window, CB_Ports, L"the port list on the port panel");
    CheckSelectedPort(window, portName);
    CheckAccessibility(window);

    // Tab cycles the port list, the refresh button and "Program".
    CheckDefaultLook(window, BTN_Program, L"on the port panel");
    Press(window, VK_TAB);
    WaitForFocus(window, BTN_RefreshPorts, L"BTN_RefreshPorts after Tab");
    CheckDefaultLook(window, BTN_RefreshPorts, L"with the keyboard on it");
    Press(window, VK_TAB);
    WaitForFocus(window, BTN_Program, L"BTN_Program after Tab");
    Press(window, VK_TAB);
    WaitForFocus(window, CB_Ports, L"CB_Ports after Tab from Program");
    CheckDefaultLook(window, BTN_Program, L"with the keyboard on the port list");
    Press(window, VK_TAB, {VK_SHIFT});
    WaitForFocus(window, BTN_Program, L"BTN_Program after Shift+Tab");
    // Enter on the refresh button refreshes and programs nothing; Escape
    // with the list open closes the list, not the window.
    Press(window, VK_TAB, {VK_SHIFT});
    WaitForFocus(window, BTN_RefreshPorts, L"BTN_RefreshPorts after Shift+Tab");
    Press(window, VK_RETURN);
    Press(window, VK_TAB, {VK_SHIFT});
    WaitForFocus(window, CB_Ports, L"CB_Ports after Shift+Tab");
    Check(VisiblePanels(window) == L"PNL_PortSelect", L"Enter on refresh left the port panel");
    CheckSelectedPort(window, portName);
    HWND ports = Find(window, CB_Ports);
    Press(window, VK_F4);
    Check(WaitFor([&] { return Send(ports, CB_GETDROPPEDSTATE) != 0; }, kStepLimitMs),
          L"F4 did not open the port list");
    Press(window, VK_ESCAPE);
    Check(WaitFor([&] { return Send(ports, CB_GETDROPPEDSTATE) == 0; }, kStepLimitMs),
          L"Escape did not close the port list");
    Check(IsWindow(window) && VisiblePanels(window) == L"PNL_PortSelect",
          L"Escape on the open list closed the window");

    // Enter on the port list presses "Program"; closing is refused while
    // the run goes on: the window is still there when it ends.
    Press(window, VK_RETURN);
    WaitForPanel(window, L"PNL_Program");
    Press(window, VK_ESCAPE);
    Press(window, VK_F4, {VK_MENU});
    HWND close = Find(window, BTN_Close);
    const bool ended = WaitFor(
        [&] { return !IsWindow(window) || IsWindowEnabled(close) != FALSE; }, kRunLimitMs);
    if (!ended) {
        Abort(L"the run did not end; status " + Text(Find(window, LB_Status)));
    }
    if (!IsWindow(window)) {
        Abort(L"Escape or Alt+F4 closed the window during the run");
    }
    Check(Text(Find(window, LB_Status)) == kCompleted, L"status " + Text(Find(window, LB_Status)));
    Check(Text(Find(window, LB_Progress)) == L"100%",
          L"percentage " + Text(Find(window, LB_Progress)));
    WaitForFocus(window, BTN_Close, L"BTN_Close after the run");
    CheckAccessibility(window);
    // Enter on Close ends the program.
    Press(window, VK_RETURN);
    return 0;
}

// Waits until the updater has ended by itself, with exit code 0.
void CheckEndedWithZero()
{
    if (WaitForSingleObject(g_updater.hProcess, kExitLimitMs) != WAIT_OBJECT_0) {
        Abort(L"the updater did not end after closing");
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(g_updater.hProcess, &exitCode);
    Check(exitCode == 0, L"exit code " + std::to_wstring(exitCode));
    CloseHandle(g_updater.hThread);
    CloseHandle(g_updater.hProcess);
    g_updater = {};
}

// Escape on the port panel and Alt+F4 on the model panel close the window.
int CloseKeys(const std::wstring& updater)
{
    Launch(updater, L" /zks-310");
    HWND window = WaitForWindow();
    WaitForFocus(window, CB_Ports, L"the port list");
    Press(window, VK_ESCAPE);
    CheckGone(window, L"Escape");
    CheckEndedWithZero();

    Launch(updater, L"");
    window = WaitForWindow();
    WaitForFocus(window, BTN_ZKS_310, L"BTN_ZKS_310");
    Press(window, VK_F4, {VK_MENU});
    CheckGone(window, L"Alt+F4");
    return 0;
}

// The window on a screen of g_dpi: its client area and every place scaled,
// the port panel reached by keys, and Escape to close.
int Design(const std::wstring& updater, const std::wstring& portName)
{
    Launch(updater, L"");
    HWND window = WaitForWindow();
    CheckDesign(window);
    WaitForFocus(window, BTN_ZKS_310, L"BTN_ZKS_310");
    Press(window, VK_RETURN);
    WaitForPanel(window, L"PNL_PortSelect");
    CheckSelectedPort(window, portName);
    CheckDesign(window);
    Press(window, VK_ESCAPE);
    CheckGone(window, L"Escape");
    return 0;
}

// A plain start (an installed copy, say): the window as designed, on the
// model panel with the keyboard on the first model; closed at once.
int Start(const std::wstring& updater)
{
    Launch(updater, L"");
    HWND window = WaitForWindow();
    CheckDesign(window);
    WaitForPanel(window, L"PNL_DeviceSelect");
    Check(WaitFor([&] { return FocusOf(window) == Find(window, BTN_ZKS_310); }, kStepLimitMs),
          L"focus not on the first model button");
    Send(window, WM_CLOSE);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring scenario = argc >= 3 ? argv[2] : L"";
    if (scenario == L"start" ? argc != 3 : argc != 4 && argc != 5) {
        std::fwprintf(stderr, L"usage: norvane-updater-driver UPDATER_EXE "
                              L"program|refused|mismatch|help|keys|close-keys|design PORT_NAME [DPI]\n"
                              L"       norvane-updater-driver UPDATER_EXE start\n");
        return 2;
    }
    const std::wstring updater = argv[1];
    const std::wstring portName = argc >= 4 ? argv[3] : L"";
    if (argc == 5) {
        g_dpi = static_cast<UINT>(_wtoi(argv[4]));
    }
    // Places in the screen's own pixels, as the updater lays them out.
    EnsureDpiAwareness();
    if (scenario == L"start") {
        Start(updater);
    } else if (scenario == L"program") {
        Program(updater, portName);
    } else if (scenario == L"refused") {
        Refused(updater, portName);
    } else if (scenario == L"mismatch") {
        Mismatch(updater, portName);
    } else if (scenario == L"help") {
        Help(updater);
    } else if (scenario == L"keys") {
        Keys(updater, portName);
    } else if (scenario == L"close-keys") {
        CloseKeys(updater);
    } else if (scenario == L"design") {
        Design(updater, portName);
    } else {
        std::fwprintf(stderr, L"unknown scenario %ls\n", scenario.c_str());
        return 2;
    }
    // The window is asked to go; the program must end by itself, with 0.
    CheckEndedWithZero();
    if (g_failures > 0) {
        return 1;
    }
    std::fwprintf(stdout, L"%ls: passed\n", scenario.c_str());
    return 0;
}
