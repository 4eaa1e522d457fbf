/*
 * Wraps the system's DPI calls so that a missing one leads to an older call or a default instead
 * of a failed start. Entry points are fetched by name on each use and nothing is cached.
 * EnsureDpiAwareness changes the state of the process, which then decides what WindowDpi reports;
 * ScalePixels and AdjustFrameForDpi work from the DPI they are handed.
 */
#include "app/win32/WindowDpi.h"

#include <initializer_list>

namespace norvane::win32 {

namespace {

// Looked up at run time: older systems lack them, and the program must
// start there all the same.
template <typename Function>
Function User32Function(const char* name)
{
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    if (user32 == nullptr) {
        return nullptr;
    }
    // The cast checks nothing: the alias must match the export's signature, WINAPI included, or
    // the call corrupts the stack or its arguments. A missing export gives null, so callers test
    // before calling.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

using GetThreadDpiAwarenessContextFunction = DPI_AWARENESS_CONTEXT(WINAPI*)();
using GetAwarenessFunction = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetProcessDpiAwarenessContextFunction = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetProcessDpiAwareFunction = BOOL(WINAPI*)();
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

bool ProcessIsDpiAware()
{
    const auto getContext =
        User32Function<GetThreadDpiAwarenessContextFunction>("GetThreadDpiAwarenessContext");
    const auto getAwareness =
        User32Function<GetAwarenessFunction>("GetAwarenessFromDpiAwarenessContext");
    if (getContext != nullptr && getAwareness != nullptr) {
        const DPI_AWARENESS awareness = getAwareness(getContext());
        return awareness != DPI_AWARENESS_UNAWARE && awareness != DPI_AWARENESS_INVALID;
    }
    // IsProcessDPIAware takes and returns the same types as SetProcessDPIAware, so one alias
    // serves both.
    const auto isAware = User32Function<SetProcessDpiAwareFunction>("IsProcessDPIAware");
    return isAware != nullptr && isAware() != FALSE;
}

}  // namespace

void EnsureDpiAwareness()
{
    if (ProcessIsDpiAware()) {
        return;
    }
    // Some systems know per-monitor scaling but not its second version
    // (Wine 8 refuses it): take the first step the system accepts.
    if (const auto setContext = User32Function<SetProcessDpiAwarenessContextFunction>(
            "SetProcessDpiAwarenessContext")) {
        for (DPI_AWARENESS_CONTEXT context : {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
                                              DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE}) {
            // A refused context changes nothing, so the next one can still be tried.
            if (setContext(context) != FALSE) {
                return;
            }
        }
    }
    if (const auto setAware = User32Function<SetProcessDpiAwareFunction>("SetProcessDPIAware")) {
        setAware();
    }
}

UINT WindowDpi(HWND window)
{
    if (const auto forWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow")) {
        // Zero means the window handle was invalid; the screen's DPI then stands in.
        const UINT dpi = forWindow(window);
        if (dpi != 0) {
            return dpi;
        }
    }
    // Before per-monitor scaling: the screen's DPI, the same for every window.
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen != nullptr) {
        ReleaseDC(nullptr, screen);
    }
    return dpi > 0 ? static_cast<UINT>(dpi) : kDesignDpi;
}

int ScalePixels(int pixels, UINT dpi)
{
    // MulDiv multiplies in 64 bits before dividing: 5 pixels at 120 DPI are 600 / 96 = 6.25,
    // giving 6.
    return MulDiv(pixels, static_cast<int>(dpi), static_cast<int>(kDesignDpi));
}

void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi)
{
    if (const auto adjust =
            User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi")) {
        if (adjust(&rect, style, FALSE, exStyle, dpi) != FALSE) {
            return;
        }
    }
    // This older call knows no DPI parameter, so `dpi` has no effect here. FALSE means a window
    // without a menu.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
}

}  // namespace norvane::win32
