#pragma once

// Control identifiers and the window class of the Win32 updater window. A
// program that drives the window from outside (the Windows end-to-end test)
// finds the controls by these.
namespace norvane::win32 {

inline constexpr const wchar_t* kWindowClassName = L"TZKxUpdater";
inline constexpr const wchar_t* kPanelClassName = L"NorvanePanel";

enum ControlId : int {
    PNL_DeviceSelect = 100,
    BTN_ZKS_310 = 101,
    BTN_ZKM_420 = 102,
    PNL_PortSelect = 200,
    LB_AUX1 = 201,
    LB_AUX2 = 202,
    Panel1 = 203,
    CB_Ports = 204,
    BTN_RefreshPorts = 205,
    LB_AUX3 = 206,
    BTN_Program = 207,
    PNL_Program = 300,
    LB_AUX_COPY1 = 301,
    LB_Status = 302,
    PB_Progress = 303,
    LB_Progress = 304,
    BTN_Close = 305,
    LB_Reason = 306,
};

}  // namespace norvane::win32
