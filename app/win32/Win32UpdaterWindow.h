#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "app/TZKxUpdater.h"
#include "app/UpdaterView.h"
#include "app/WindowLayout.h"
#include "app/WindowServices.h"
#include "app/win32/AccessibleNames.h"
#include "app/win32/WindowDpi.h"

namespace norvane::win32 {

// UTF-8 to UTF-16 and back, for texts between the logic and the controls.
std::wstring Widen(const std::string& text);
std::string Narrow(const std::wstring& text);

// The updater window in plain Win32 (user32, comctl32): makes the controls,
// forwards their events to the window logic and shows what it says. The two
// notifications are the messages UM_UPDATE_STATUS and UM_UPDATE_FINISHED
// posted to this window. Every place and font is the design's at 96 DPI and
// scaled by the window's DPI / 96, also when the window moves to a screen of
// another DPI.
class Win32UpdaterWindow final : private UpdaterView {
public:
    static constexpr int kClientWidthPixels = norvane::kClientWidthPixels;
    static constexpr int kClientHeightPixels = norvane::kClientHeightPixels;

    // Creates the window, hidden, in the centre of the screen. Throws
    // std::runtime_error when Windows refuses a window or a control.
    explicit Win32UpdaterWindow(HINSTANCE instance, WindowServices services = {});
    ~Win32UpdaterWindow() override;

    Win32UpdaterWindow(const Win32UpdaterWindow&) = delete;
    Win32UpdaterWindow& operator=(const Win32UpdaterWindow&) = delete;

    HWND Handle() const { return window_; }
    TZKxUpdater& Logic() { return *logic_; }

    // First show: the logic's FormShow, then the window, with the keyboard on
    // the control the logic chose last (the first model button at start).
    void Show(int showCommand);

    // Runs the event loop until the window is gone; returns 0.
    int RunEventLoop();

    // The DPI the window is laid out for (96: the design's pixels).
    UINT Dpi() const { return dpi_; }

private:
    struct Fonts;
    enum class FontKind { None, Normal, Bold, Large };
    // A control, where the design places it in its parent and its font.
    struct PlacedControl {
        HWND control;
        Placement place;
        FontKind font;
    };

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK PanelProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);

    void RegisterClasses();
    void CreateMainWindow();
    void BuildDeviceSelectPanel();
    void BuildPortSelectPanel();
    void BuildProgramPanel();
    HWND MakeControl(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style,
                     int id, const Placement& place, FontKind font);
    HWND MakePanel(HWND parent, int id, const Placement& place);
    HWND MakeLabel(HWND parent, int id, const Placement& place, FontKind font);
    HWND Control(WindowControl control) const;
    HWND Label(WindowLabel label) const;
    void KeepKeyboard();
    bool OnActivate(WPARAM wParam);
    bool HandleDialogKey(const MSG& message);
    void PressFocusedOrDefaultButton();
    void ShowDefaultButton();
    void NameForScreenReaders();

    // Scaling by DPI.
    int Scaled(int pixels) const { return ScalePixels(pixels, dpi_); }
    HFONT Font(FontKind kind) const;
    void SizeWindow(const RECT* suggested);
    // Gives a placed control a new place in the design's pixels, scaled now
    // and after any change of DPI.
    void Replace(HWND control, const Placement& place);
    void FitPortList();
    void LoadRefreshPicture();
    void OnDpiChanged(UINT dpi, const RECT& suggested);

    // UpdaterView
    void ShowPanel(WindowPanel panel) override;
    void SetLabel(WindowLabel label, const std::string& text) override;
    void SetPortEntries(const std::vector<std::string>& names) override;
    void SetPortSelection(int32_t index) override;
    void SetEnabled(WindowControl control, bool enabled) override;
    void SetFocus(WindowControl control) override;
    void ShowReason(const std::string& text) override;
    bool AskYesNo(const std::string& question) override;
    void SetProgress(int32_t percent) override;
    void RepaintProgramPanel() override;
    void Terminate() override;
    void PostNotification(int message) noexcept override;

    HINSTANCE instance_;
    HWND window_ = nullptr;
    UINT dpi_ = kDesignDpi;
    int clientHeight_ = kClientHeightPixels;  // grows for the reason line (ShowReason)
    std::unique_ptr<Fonts> fonts_;
    std::vector<PlacedControl> placed_;
    HBITMAP refreshPicture_ = nullptr;
    // The control that gets the keyboard when the window is shown or next
    // activated: the one given it while the window was hidden or inactive,
    // else the one that had it when the window lost it.
    HWND focusOnReturn_ = nullptr;

    HWND PNL_PortSelect = nullptr;
    HWND LB_AUX3 = nullptr;
    HWND LB_AUX2 = nullptr;
    HWND Panel1 = nullptr;
    HWND CB_Ports = nullptr;
    HWND BTN_RefreshPorts = nullptr;
    HWND BTN_Program = nullptr;
    HWND PNL_Program = nullptr;
    HWND LB_Status = nullptr;
    HWND LB_Reason = nullptr;
    HWND PB_Progress = nullptr;
    HWND BTN_Close = nullptr;
    HWND LB_AUX_COPY1 = nullptr;
    HWND LB_Progress = nullptr;
    HWND LB_AUX1 = nullptr;
    HWND PNL_DeviceSelect = nullptr;
    HWND BTN_ZKM_420 = nullptr;
    HWND BTN_ZKS_310 = nullptr;

    std::unique_ptr<AccessibleNames> accessibleNames_;
    std::unique_ptr<TZKxUpdater> logic_;
};

}  // namespace norvane::win32
