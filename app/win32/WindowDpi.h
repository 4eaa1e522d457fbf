#pragma once

#include <windows.h>

// The window's scale on screens of more than 96 dots per inch. What the
// system offers for it depends on the Windows version (per-monitor scaling
// since Windows 10 1607), so each call falls back to what older systems have.
namespace norvane::win32 {

inline constexpr UINT kDesignDpi = 96;

// Makes the process scale its own windows, where the manifest did not
// already: per monitor (v2, then v1), else for the system's DPI. Call before
// the first window. A system that refuses every step leaves the process
// unaware, and the system stretches its windows as it does for old programs.
void EnsureDpiAwareness();

// The DPI `window` is drawn at: its monitor's for a per-monitor aware
// process, the system's for an aware one, 96 otherwise.
UINT WindowDpi(HWND window);

// `pixels` of the design (96 DPI) at `dpi`, rounded to the nearest pixel.
int ScalePixels(int pixels, UINT dpi);

// The window rectangle around the client rectangle `rect` at `dpi`
// (AdjustWindowRectExForDpi where the system has it).
void AdjustFrameForDpi(RECT& rect, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace norvane::win32
