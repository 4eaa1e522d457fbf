// Moves the Win32 window between screens of different DPI, as Windows tells
// a per-monitor aware window (WM_DPICHANGED with the new DPI and a suggested
// rectangle), and checks after each move that the client area, every
// control's place, the fonts and the refresh picture are the design's scaled
// by DPI / 96, back to the exact design at 96. In process: the message
// carries a pointer. (Wine cannot move a window between screens of different
// DPI, so this is the only way to reach that path there.)
//
//   norvane-updater-dpi-check        exit code 0 when every check passed
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/WindowLayout.h"
#include "app/win32/ControlIds.h"
#include "app/win32/Win32UpdaterWindow.h"
#include "app/win32/WindowDpi.h"
#include "tests/app/FakePortDiscovery.h"
#include "tests/app/win32/FindChild.h"

namespace {

using namespace norvane;
using namespace norvane::win32;
using norvane::win32::test::FindChild;

constexpr int kDefaultFontPixels = 11;
constexpr int kLargeFontPixels = 13;
constexpr int kRefreshPicturePixels = 16;

int g_failures = 0;

void Check(bool condition, const std::string& what)
{
    if (!condition) {
        std::fprintf(stderr, "FAIL: %s\n", what.c_str());
        ++g_failures;
    }
}

struct Designed {
    int id;
    const char* name;
    Placement place;
    int fontPixels;  // 0: no font of its own
};

constexpr Designed kDesign[] = {
    {PNL_DeviceSelect, "PNL_DeviceSelect", kWholeClientArea, 0},
    {BTN_ZKS_310, "BTN_ZKS_310", kUpperModelButton, kLargeFontPixels},
    {BTN_ZKM_420, "BTN_ZKM_420", kLowerModelButton, kLargeFontPixels},
    {PNL_PortSelect, "PNL_PortSelect", kWholeClientArea, 0},
    {LB_AUX1, "LB_AUX1", kHeadingLabel, kLargeFontPixels},
    {LB_AUX2, "LB_AUX2", kSecondLabel, kDefaultFontPixels},
    {Panel1, "Panel1", kPortRow, 0},
    {CB_Ports, "CB_Ports", kPortList, kDefaultFontPixels},
    {BTN_RefreshPorts, "BTN_RefreshPorts", kRefreshButton, 0},
    {LB_AUX3, "LB_AUX3", kVersionLabel, kDefaultFontPixels},
    {BTN_Program, "BTN_Program", kBottomButton, kDefaultFontPixels},
    {PNL_Program, "PNL_Program", kWholeClientArea, 0},
    {LB_AUX_COPY1, "LB_AUX_COPY1", kHeadingLabel, kLargeFontPixels},
    {LB_Status, "LB_Status", kSecondLabel, kDefaultFontPixels},
    {PB_Progress, "PB_Progress", kProgressBar, 0},
    {LB_Progress, "LB_Progress", kPercentLabel, kDefaultFontPixels},
    {BTN_Close, "BTN_Close", kBottomButton, kDefaultFontPixels},
};

std::string Describe(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + " " +
           std::to_string(rect.right - rect.left) + "x" + std::to_string(rect.bottom - rect.top);
}

// The window as Windows leaves it after telling it of `dpi`: its frame
// moved to the suggested rectangle, which keeps the top left corner.
void ChangeDpi(HWND window, UINT dpi)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    RECT suggested{0, 0, ScalePixels(kClientWidthPixels, dpi),
                   ScalePixels(kClientHeightPixels, dpi)};
    AdjustFrameForDpi(suggested, static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
                      static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)), dpi);
    OffsetRect(&suggested, frame.left - suggested.left, frame.top - suggested.top);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

void CheckLayout(HWND window, UINT dpi)
{
    const std::string at = " at " + std::to_string(dpi) + " DPI";
    RECT client{};
    GetClientRect(window, &client);
    Check(client.right == ScalePixels(kClientWidthPixels, dpi) &&
              client.bottom == ScalePixels(kClientHeightPixels, dpi),
          "client area " + Describe(client) + at);
    for (const Designed& control : kDesign) {
        HWND handle = FindChild(window, control.id);
        if (handle == nullptr) {
            Check(false, std::string("no ") + control.name);
            continue;
        }
        RECT rect{};
        GetWindowRect(handle, &rect);
        MapWindowPoints(HWND_DESKTOP, GetParent(handle), reinterpret_cast<POINT*>(&rect), 2);
        const Placement& p = control.place;
        const RECT wanted{ScalePixels(p.left, dpi), ScalePixels(p.top, dpi),
                          ScalePixels(p.left, dpi) + ScalePixels(p.width, dpi),
                          ScalePixels(p.top, dpi) + ScalePixels(p.height, dpi)};
        Check(EqualRect(&rect, &wanted) != FALSE, std::string(control.name) + " at " +
                                                      Describe(rect) + ", wanted " +
                                                      Describe(wanted) + at);
        if (control.fontPixels != 0) {
            LOGFONTW font{};
            auto* handleFont = reinterpret_cast<HFONT>(SendMessageW(handle, WM_GETFONT, 0, 0));
            GetObjectW(handleFont, sizeof(font), &font);
            Check(font.lfHeight == -ScalePixels(control.fontPixels, dpi),
                  std::string(control.name) + " font height " + std::to_string(font.lfHeight) + at);
        }
    }
    BITMAP picture{};
    auto* bitmap = reinterpret_cast<HBITMAP>(
        SendMessageW(FindChild(window, BTN_RefreshPorts), BM_GETIMAGE, IMAGE_BITMAP, 0));
    GetObjectW(bitmap, sizeof(picture), &picture);
    Check(picture.bmWidth == ScalePixels(kRefreshPicturePixels, dpi) &&
              picture.bmHeight == ScalePixels(kRefreshPicturePixels, dpi),
          "refresh picture " + std::to_string(picture.bmWidth) + "x" +
              std::to_string(picture.bmHeight) + at);
}

}  // namespace

int main()
{
    EnsureDpiAwareness();
    auto ports = std::make_shared<std::vector<PortEntry>>(
        std::vector<PortEntry>{{"COM3", "ZKS-310 (COM3)"}});
    WindowServices services;
    services.ports = norvane::test::MakeFakePorts(ports);
    Win32UpdaterWindow window(GetModuleHandleW(nullptr), std::move(services));
    window.Logic().SelectDevice("ZKS-310", kDeviceIndexZKS310);
    window.Show(SW_SHOWNORMAL);
    const UINT startDpi = window.Dpi();
    std::printf("window starts at %u DPI\n", startDpi);
    CheckLayout(window.Handle(), startDpi);
    for (UINT dpi : {192U, 144U, 120U, 96U, startDpi}) {
        ChangeDpi(window.Handle(), dpi);
        Check(window.Dpi() == dpi, "laid out for " + std::to_string(window.Dpi()) + " DPI, told " +
                                       std::to_string(dpi));
        CheckLayout(window.Handle(), dpi);
    }
    if (g_failures > 0) {
        return 1;
    }
    std::printf("DPI changes: passed\n");
    return 0;
}
