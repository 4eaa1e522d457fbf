#include "app/win32/Win32UpdaterWindow.h"

#include <commctrl.h>

#include <exception>
#include <initializer_list>
#include <new>
#include <stdexcept>
#include <utility>

#include "app/CommandLine.h"
#include "app/UpdateMessages.h"
#include "app/win32/ControlIds.h"
#include "app/win32/Resources.h"
#include "common/WideText.h"

namespace norvane::win32 {

namespace {

constexpr int kDefaultFontPixels = 11;
constexpr int kLargeFontPixels = 13;
constexpr int kPercentMaximum = 100;
// Height of the port list when it is open; closed it is as tall as its place.
constexpr int kPortListDropDownPixels = 200;
constexpr int kRefreshPicturePixels = 16;

// What screen readers say for the controls whose text does not say it.
constexpr const wchar_t* kPortListName = L"Serial port";
constexpr const wchar_t* kRefreshButtonName = L"Refresh port list";
constexpr const wchar_t* kProgressBarName = L"Programming progress";

constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
constexpr DWORD kLabelStyle = WS_CHILD | WS_VISIBLE | SS_CENTER | SS_NOPREFIX;

HFONT MakeFont(int pixels, bool bold)
{
    // A negative height asks for the character height, as the design gives it.
    return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Tahoma");
}

void ShowErrorBox(HWND owner, const std::string& message)
{
    MessageBoxW(owner, Widen(message).c_str(), Widen(kApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR);
}

}  // namespace

std::wstring Widen(const std::string& text) { return WideFromUtf8(text); }

std::string Narrow(const std::wstring& text) { return Utf8FromWide(text); }

// The design's three fonts at a DPI.
struct Win32UpdaterWindow::Fonts {
    explicit Fonts(UINT dpi)
        : normal(MakeFont(ScalePixels(kDefaultFontPixels, dpi), false)),
          bold(MakeFont(ScalePixels(kDefaultFontPixels, dpi), true)),
          large(MakeFont(ScalePixels(kLargeFontPixels, dpi), false))
    {
    }
    ~Fonts()
    {
        for (HFONT font : {normal, bold, large}) {
            if (font != nullptr) {
                DeleteObject(font);
            }
        }
    }
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    HFONT normal;
    HFONT bold;
    HFONT large;
};

Win32UpdaterWindow::Win32UpdaterWindow(HINSTANCE instance, WindowServices services)
    : instance_(instance)
{
    RegisterClasses();
    CreateMainWindow();
    // Panels in tab order: the model buttons come first.
    BuildDeviceSelectPanel();
    BuildPortSelectPanel();
    BuildProgramPanel();
    NameForScreenReaders();
    focusOnReturn_ = BTN_ZKS_310;
    UpdaterView& view = *this;
    logic_ = std::make_unique<TZKxUpdater>(view, std::move(services));
}

Win32UpdaterWindow::~Win32UpdaterWindow()
{
    // A running worker posts to this window until its last act: the logic
    // waits for it while the window is still whole.
    logic_.reset();
    accessibleNames_.reset();
    if (window_ != nullptr && IsWindow(window_)) {
        DestroyWindow(window_);
    }
    if (refreshPicture_ != nullptr) {
        DeleteObject(refreshPicture_);
    }
}

void Win32UpdaterWindow::RegisterClasses()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // The taskbar's and Alt+Tab's picture; the frame shows none.
    windowClass.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_NORVANE));
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_NORVANE), IMAGE_ICON,
                                                        GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClassName;
    WNDCLASSEXW known{};
    if (!GetClassInfoExW(instance_, kWindowClassName, &known) && !RegisterClassExW(&windowClass)) {
        throw std::runtime_error("Could not register the window class");
    }
    WNDCLASSEXW panelClass = windowClass;
    panelClass.lpfnWndProc = PanelProc;
    panelClass.lpszClassName = kPanelClassName;
    if (!GetClassInfoExW(instance_, kPanelClassName, &known) && !RegisterClassExW(&panelClass)) {
        throw std::runtime_error("Could not register the panel class");
    }
}

void Win32UpdaterWindow::CreateMainWindow()
{
    // A fixed dialog frame: no sizing border, no minimise or maximise box,
    // the close box present.
    constexpr DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    RECT frame{0, 0, kClientWidthPixels, kClientHeightPixels};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    window_ = CreateWindowExW(exStyle, kWindowClassName, Widen(TZKxUpdater::Caption()).c_str(),
                              style, left, top, width, height, nullptr, nullptr, instance_, this);
    if (window_ == nullptr) {
        throw std::runtime_error("Could not create the window");
    }
    // Only the window knows the DPI of the screen it is on.
    dpi_ = WindowDpi(window_);
    if (dpi_ != kDesignDpi) {
        SizeWindow(nullptr);
    }
    fonts_ = std::make_unique<Fonts>(dpi_);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->normal), FALSE);
}

void Win32UpdaterWindow::SizeWindow(const RECT* suggested)
{
    const auto style = static_cast<DWORD>(GetWindowLongW(window_, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(window_, GWL_EXSTYLE));
    const int clientWidth = Scaled(kClientWidthPixels);
    const int clientHeight = Scaled(clientHeight_);
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustFrameForDpi(frame, style, exStyle, dpi_);
    int width = frame.right - frame.left;
    int height = frame.bottom - frame.top;
    constexpr UINT kSizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    SetWindowPos(window_, nullptr, 0, 0, width, height, kSizeOnly);
    // Where the frame does not scale with the window's DPI (Wine keeps the
    // system's), the client area comes out different: correct by that.
    RECT client{};
    GetClientRect(window_, &client);
    if (client.right != clientWidth || client.bottom != clientHeight) {
        width += clientWidth - client.right;
        height += clientHeight - client.bottom;
        SetWindowPos(window_, nullptr, 0, 0, width, height, kSizeOnly);
    }
    // Where the system suggests after a move to another screen, else in the
    // centre of the screen.
    const int left = suggested != nullptr ? suggested->left
                                          : (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = suggested != nullptr ? suggested->top
                                         : (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HFONT Win32UpdaterWindow::Font(FontKind kind) const
{
    switch (kind) {
    case FontKind::Normal: return fonts_->normal;
    case FontKind::Bold: return fonts_->bold;
    case FontKind::Large: return fonts_->large;
    case FontKind::None: break;
    }
    return nullptr;
}

HWND Win32UpdaterWindow::MakeControl(HWND parent, const wchar_t* className, const wchar_t* text,
                                     DWORD style, int id, const Placement& place, FontKind font)
{
    HWND control = CreateWindowExW(0, className, text, style, Scaled(place.left),
                                   Scaled(place.top), Scaled(place.width), Scaled(place.height),
                                   parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   instance_, nullptr);
    if (control == nullptr) {
        throw std::runtime_error("Could not create a control of the window");
    }
    placed_.push_back({control, place, font});
    if (font != FontKind::None) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(font)), FALSE);
    }
    return control;
}

HWND Win32UpdaterWindow::MakePanel(HWND parent, int id, const Placement& place)
{
    HWND panel = CreateWindowExW(WS_EX_CONTROLPARENT, kPanelClassName, L"",
                                 WS_CHILD | WS_CLIPCHILDREN, Scaled(place.left), Scaled(place.top),
                                 Scaled(place.width), Scaled(place.height), parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance_,
                                 nullptr);
    if (panel == nullptr) {
        throw std::runtime_error("Could not create a panel of the window");
    }
    placed_.push_back({panel, place, FontKind::None});
    return panel;
}

HWND Win32UpdaterWindow::MakeLabel(HWND parent, int id, const Placement& place, FontKind font)
{
    return MakeControl(parent, L"STATIC", L"", kLabelStyle, id, place, font);
}

void Win32UpdaterWindow::BuildDeviceSelectPanel()
{
    PNL_DeviceSelect = MakePanel(window_, win32::PNL_DeviceSelect, kWholeClientArea);
    BTN_ZKS_310 = MakeControl(PNL_DeviceSelect, L"BUTTON",
                              Widen(TZKxUpdater::ModelButtonCaption(kDeviceIndexZKS310)).c_str(), kButtonStyle,
                              win32::BTN_ZKS_310, kUpperModelButton, FontKind::Large);
    BTN_ZKM_420 = MakeControl(PNL_DeviceSelect, L"BUTTON",
                              Widen(TZKxUpdater::ModelButtonCaption(kDeviceIndexZKM420)).c_str(), kButtonStyle,
                              win32::BTN_ZKM_420, kLowerModelButton, FontKind::Large);
}

void Win32UpdaterWindow::BuildPortSelectPanel()
{
    PNL_PortSelect = MakePanel(window_, win32::PNL_PortSelect, kWholeClientArea);
    LB_AUX1 = MakeLabel(PNL_PortSelect, win32::LB_AUX1, kHeadingLabel, FontKind::Large);
    LB_AUX2 = MakeLabel(PNL_PortSelect, win32::LB_AUX2, kSecondLabel, FontKind::Bold);

    Panel1 = MakePanel(PNL_PortSelect, win32::Panel1, kPortRow);
    ShowWindow(Panel1, SW_SHOW);
    // Made as tall as the list is when open; FitPortList gives the closed
    // list the design's height.
    const Placement openList{kPortList.left, kPortList.top, kPortList.width,
                             kPortListDropDownPixels};
    CB_Ports = MakeControl(Panel1, WC_COMBOBOXW, L"",
                           WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST,
                           win32::CB_Ports, openList, FontKind::Normal);
    FitPortList();

    BTN_RefreshPorts = MakeControl(Panel1, L"BUTTON", L"", kButtonStyle | BS_BITMAP,
                                   win32::BTN_RefreshPorts, kRefreshButton, FontKind::None);
    LoadRefreshPicture();

    LB_AUX3 = MakeLabel(PNL_PortSelect, win32::LB_AUX3, kVersionLabel, FontKind::Normal);
    // The port panel's default button: Enter on the port list presses it.
    BTN_Program = MakeControl(PNL_PortSelect, L"BUTTON", L"Program",
                              kButtonStyle | BS_DEFPUSHBUTTON,
                              win32::BTN_Program, kBottomButton, FontKind::Normal);
}

void Win32UpdaterWindow::FitPortList()
{
    // The closed list's height follows its font; make it the design's. The
    // field's border differs between systems, and some (Wine) make the field
    // taller than asked: measure, correct by what is left over, again.
    constexpr int kAttempts = 3;
    const int wanted = Scaled(kPortList.height);
    auto field = static_cast<int>(
        SendMessageW(CB_Ports, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        RECT closed{};
        GetWindowRect(CB_Ports, &closed);
        const int surplus = static_cast<int>(closed.bottom - closed.top) - wanted;
        if (surplus == 0 || field <= surplus) {
            break;
        }
        field -= surplus;
        SendMessageW(CB_Ports, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    }
}

void Win32UpdaterWindow::LoadRefreshPicture()
{
    // The picture's light grey becomes the button face colour; drawn larger
    // on a screen of more DPI.
    const int pixels = Scaled(kRefreshPicturePixels);
    auto* picture = static_cast<HBITMAP>(LoadImageW(instance_, MAKEINTRESOURCEW(IDB_REFRESH),
                                                    IMAGE_BITMAP, pixels, pixels,
                                                    LR_LOADMAP3DCOLORS));
    if (picture == nullptr) {
        return;
    }
    SendMessageW(BTN_RefreshPorts, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
    if (refreshPicture_ != nullptr) {
        DeleteObject(refreshPicture_);
    }
    refreshPicture_ = picture;
}

void Win32UpdaterWindow::BuildProgramPanel()
{
    PNL_Program = MakePanel(window_, win32::PNL_Program, kWholeClientArea);
    LB_AUX_COPY1 = MakeLabel(PNL_Program, win32::LB_AUX_COPY1, kHeadingLabel, FontKind::Large);
    LB_Status = MakeLabel(PNL_Program, win32::LB_Status, kSecondLabel, FontKind::Bold);
    PB_Progress = MakeControl(PNL_Program, PROGRESS_CLASSW, L"", WS_CHILD | WS_VISIBLE,
                              win32::PB_Progress, kProgressBar, FontKind::None);
    SendMessageW(PB_Progress, PBM_SETRANGE32, 0, kPercentMaximum);
    SendMessageW(PB_Progress, PBM_SETPOS, 0, 0);
    // Shows the run; takes no input.
    EnableWindow(PB_Progress, FALSE);
    LB_Progress = MakeLabel(PNL_Program, win32::LB_Progress, kPercentLabel, FontKind::Normal);
    // The reason line of a failed run: hidden until then; wraps its words.
    LB_Reason = MakeControl(PNL_Program, L"STATIC", L"", WS_CHILD | SS_CENTER | SS_NOPREFIX, win32::LB_Reason,
                            kReasonLabel, FontKind::Normal);
    BTN_Close = MakeControl(PNL_Program, L"BUTTON", L"Close", kButtonStyle, win32::BTN_Close,
                            kBottomButton, FontKind::Normal);
}

void Win32UpdaterWindow::Replace(HWND control, const Placement& place)
{
    for (PlacedControl& placed : placed_) {
        if (placed.control == control) {
            placed.place = place;
            MoveWindow(control, Scaled(place.left), Scaled(place.top), Scaled(place.width), Scaled(place.height),
                       FALSE);
        }
    }
}

void Win32UpdaterWindow::ShowReason(const std::string& text)
{
    const bool shown = !text.empty();
    SetWindowTextW(LB_Reason, Widen(text).c_str());
    clientHeight_ = shown ? kClientHeightWithReasonPixels : kClientHeightPixels;
    Replace(PNL_Program, {0, 0, kClientWidthPixels, clientHeight_});
    Replace(BTN_Close, shown ? kBottomButtonUnderReason : kBottomButton);
    ShowWindow(LB_Reason, shown ? SW_SHOWNA : SW_HIDE);
    // Grown downwards where it stands.
    RECT frame{};
    GetWindowRect(window_, &frame);
    SizeWindow(&frame);
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool Win32UpdaterWindow::AskYesNo(const std::string& question)
{
    std::wstring caption(static_cast<size_t>(GetWindowTextLengthW(window_)) + 1, L'\0');
    caption.resize(static_cast<size_t>(GetWindowTextW(window_, caption.data(), static_cast<int>(caption.size()))));
    return MessageBoxW(window_, Widen(question).c_str(), caption.c_str(),
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void Win32UpdaterWindow::NameForScreenReaders()
{
    // The other controls are named by their texts; these have none that
    // says what they are (the list has no label before it in its panel).
    accessibleNames_ = std::make_unique<AccessibleNames>();
    accessibleNames_->Name(CB_Ports, kPortListName);
    accessibleNames_->Name(BTN_RefreshPorts, kRefreshButtonName);
    accessibleNames_->Name(PB_Progress, kProgressBarName);
}

void Win32UpdaterWindow::OnDpiChanged(UINT dpi, const RECT& suggested)
{
    dpi_ = dpi;
    // The old fonts stay alive until every control has the new ones.
    std::unique_ptr<Fonts> oldFonts = std::move(fonts_);
    fonts_ = std::make_unique<Fonts>(dpi_);
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_->normal), FALSE);
    for (const PlacedControl& placed : placed_) {
        if (placed.font != FontKind::None) {
            SendMessageW(placed.control, WM_SETFONT, reinterpret_cast<WPARAM>(Font(placed.font)),
                         FALSE);
        }
        MoveWindow(placed.control, Scaled(placed.place.left), Scaled(placed.place.top),
                   Scaled(placed.place.width), Scaled(placed.place.height), FALSE);
    }
    FitPortList();
    LoadRefreshPicture();
    SizeWindow(&suggested);
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void Win32UpdaterWindow::Show(int showCommand)
{
    logic_->FormShow();
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    if (focusOnReturn_ != nullptr) {
        ::SetFocus(focusOnReturn_);
    }
    KeepKeyboard();
    ShowDefaultButton();
}

int Win32UpdaterWindow::RunEventLoop()
{
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Tab, the arrow keys and Space move between and press the controls,
        // as in a dialog; Enter and Escape are decided here.
        if (IsWindow(window_) && HandleDialogKey(message)) {
            continue;
        }
        if (!IsWindow(window_) || !IsDialogMessageW(window_, &message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        const bool input = (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
                           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
        if (input && IsWindow(window_)) {
            ShowDefaultButton();
        }
    }
    return 0;
}

void Win32UpdaterWindow::ShowDefaultButton()
{
    // As a dialog draws it: the port panel's focused button, else "Program",
    // gets the default button's heavier frame. (The system's dialog keys
    // move it to a button that gets the focus by Tab and take it away from
    // all when the focus goes elsewhere.)
    HWND focus = GetFocus();
    const HWND shown = focus == BTN_RefreshPorts ? BTN_RefreshPorts : BTN_Program;
    for (HWND button : {BTN_RefreshPorts, BTN_Program}) {
        const LONG type = GetWindowLongW(button, GWL_STYLE) & BS_TYPEMASK;
        const LONG wanted = button == shown ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON;
        if (type != wanted) {
            SendMessageW(button, BM_SETSTYLE, static_cast<WPARAM>(wanted), TRUE);
        }
    }
}

bool Win32UpdaterWindow::HandleDialogKey(const MSG& message)
{
    if (message.message != WM_KEYDOWN ||
        (message.wParam != VK_RETURN && message.wParam != VK_ESCAPE) ||
        (message.hwnd != window_ && !IsChild(window_, message.hwnd))) {
        return false;
    }
    // A control that wants the key keeps it (the open port list closes).
    MSG asked = message;
    const LRESULT wanted = SendMessageW(message.hwnd, WM_GETDLGCODE, message.wParam,
                                        reinterpret_cast<LPARAM>(&asked));
    if ((wanted & (DLGC_WANTALLKEYS | DLGC_WANTMESSAGE)) != 0) {
        return false;
    }
    if (message.wParam == VK_ESCAPE) {
        // A close request, as the close box makes: refused while programming.
        SendMessageW(window_, WM_CLOSE, 0, 0);
    } else {
        PressFocusedOrDefaultButton();
    }
    return true;
}

void Win32UpdaterWindow::PressFocusedOrDefaultButton()
{
    // Enter presses the focused button; elsewhere on the port panel, "Program".
    HWND button = nullptr;
    HWND focus = GetFocus();
    for (HWND pushButton : {BTN_ZKS_310, BTN_ZKM_420, BTN_RefreshPorts, BTN_Program, BTN_Close}) {
        if (focus == pushButton) {
            button = pushButton;
        }
    }
    if (button == nullptr && IsWindowVisible(PNL_PortSelect)) {
        button = BTN_Program;
    }
    if (button != nullptr && IsWindowVisible(button) && IsWindowEnabled(button)) {
        SendMessageW(button, BM_CLICK, 0, 0);
    }
}

LRESULT CALLBACK Win32UpdaterWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32UpdaterWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        if (self != nullptr) {
            self->window_ = nullptr;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (self == nullptr || self->logic_ == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // No exception may cross the system's frames: show it as start-up does
    // and let the event loop go on.
    try {
        return self->HandleMessage(message, wParam, lParam);
    } catch (const std::exception& error) {
        ShowErrorBox(window, error.what());
    } catch (...) {
        ShowErrorBox(window, std::string());
    }
    return 0;
}

LRESULT CALLBACK Win32UpdaterWindow::PanelProc(HWND panel, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    // A panel only groups controls; their notifications go to the window.
    if (message == WM_COMMAND) {
        return SendMessageW(GetParent(panel), message, wParam, lParam);
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

LRESULT Win32UpdaterWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case UM_UPDATE_STATUS:
    case UM_UPDATE_FINISHED:
        logic_->OnAppMessage(static_cast<int>(message));
        return 0;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_ACTIVATE:
        if (OnActivate(wParam)) {
            return 0;
        }
        return DefWindowProcW(window_, message, wParam, lParam);
    case WM_DPICHANGED:
        // Moved to a screen of another DPI (or its scale changed).
        OnDpiChanged(HIWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    case WM_CLOSE:
        // Refused without a message while the worker runs.
        if (logic_->FormCloseQuery()) {
            DestroyWindow(window_);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void Win32UpdaterWindow::OnCommand(int id, int code)
{
    if (id == win32::CB_Ports) {
        if (code == CBN_SELCHANGE) {
            logic_->CB_PortsChange(
                static_cast<int32_t>(SendMessageW(CB_Ports, CB_GETCURSEL, 0, 0)));
        }
        return;
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
    case win32::BTN_ZKS_310: logic_->BTN_ZKS_310Click(); break;
    case win32::BTN_ZKM_420: logic_->BTN_ZKM_420Click(); break;
    case win32::BTN_RefreshPorts: logic_->BTN_RefreshPortsClick(); break;
    case win32::BTN_Program: logic_->BTN_ProgramClick(); break;
    case win32::BTN_Close: logic_->BTN_CloseClick(); break;
    default: break;
    }
}

HWND Win32UpdaterWindow::Control(WindowControl control) const
{
    switch (control) {
    case WindowControl::BTN_ZKS_310: return BTN_ZKS_310;
    case WindowControl::BTN_ZKM_420: return BTN_ZKM_420;
    case WindowControl::CB_Ports: return CB_Ports;
    case WindowControl::BTN_RefreshPorts: return BTN_RefreshPorts;
    case WindowControl::BTN_Program: return BTN_Program;
    case WindowControl::BTN_Close: return BTN_Close;
    }
    return nullptr;
}

HWND Win32UpdaterWindow::Label(WindowLabel label) const
{
    switch (label) {
    case WindowLabel::LB_AUX1: return LB_AUX1;
    case WindowLabel::LB_AUX2: return LB_AUX2;
    case WindowLabel::LB_AUX3: return LB_AUX3;
    case WindowLabel::LB_AUX_COPY1: return LB_AUX_COPY1;
    case WindowLabel::LB_Status: return LB_Status;
    case WindowLabel::LB_Progress: return LB_Progress;
    }
    return nullptr;
}

void Win32UpdaterWindow::KeepKeyboard()
{
    // A hidden or disabled control that keeps the focus leaves the keyboard
    // with nothing: hand it to the next control that can take it, or to the
    // window itself.
    if (!IsWindowVisible(window_)) {
        return;
    }
    HWND focus = GetFocus();
    if (focus != nullptr && focus != window_ && IsChild(window_, focus) &&
        IsWindowVisible(focus) && IsWindowEnabled(focus)) {
        return;
    }
    HWND next = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (next != nullptr && IsWindowVisible(next) && IsWindowEnabled(next)) {
        ::SetFocus(next);
    } else {
        ::SetFocus(window_);
    }
}

namespace {

// A control that watched for the pointer to leave it (a button lit while the
// pointer is over it) stops watching. Hidden under a resting pointer it gets
// no word that the pointer left: Wine then goes on looking at the pointer
// every 10 ms for the rest of the program, a wake-up of the user-interface
// thread and a round trip to the Wine server each time.
BOOL CALLBACK EndPointerWatch(HWND control, LPARAM)
{
    TRACKMOUSEEVENT cancel{};
    cancel.cbSize = sizeof(cancel);
    cancel.dwFlags = TME_CANCEL | TME_LEAVE | TME_HOVER;
    cancel.hwndTrack = control;
    TrackMouseEvent(&cancel);
    return TRUE;
}

}  // namespace

void Win32UpdaterWindow::ShowPanel(WindowPanel panel)
{
    const std::initializer_list<std::pair<HWND, WindowPanel>> panels{
        {PNL_DeviceSelect, WindowPanel::DeviceSelect},
        {PNL_PortSelect, WindowPanel::PortSelect},
        {PNL_Program, WindowPanel::Program}};
    for (const auto& [shown, which] : panels) {
        if (which != panel && IsWindowVisible(shown)) {
            EnumChildWindows(shown, EndPointerWatch, 0);
        }
        ShowWindow(shown, which == panel ? SW_SHOW : SW_HIDE);
    }
    KeepKeyboard();
}

void Win32UpdaterWindow::SetLabel(WindowLabel label, const std::string& text)
{
    // A label repaints on every text it is given, the same or not, and the
    // status notifications repeat the status after every block.
    HWND control = Label(label);
    const std::wstring wide = Widen(text);
    std::wstring shown(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
    shown.resize(static_cast<size_t>(GetWindowTextW(control, shown.data(), static_cast<int>(shown.size()))));
    if (shown != wide) {
        SetWindowTextW(control, wide.c_str());
    }
}

void Win32UpdaterWindow::SetPortEntries(const std::vector<std::string>& names)
{
    SendMessageW(CB_Ports, CB_RESETCONTENT, 0, 0);
    for (const std::string& name : names) {
        const std::wstring entry = Widen(name);
        SendMessageW(CB_Ports, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendMessageW(CB_Ports, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
}

void Win32UpdaterWindow::SetPortSelection(int32_t index)
{
    SendMessageW(CB_Ports, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void Win32UpdaterWindow::SetEnabled(WindowControl control, bool enabled)
{
    EnableWindow(Control(control), enabled ? TRUE : FALSE);
    if (!enabled) {
        KeepKeyboard();
    }
}

bool Win32UpdaterWindow::OnActivate(WPARAM wParam)
{
    // Left for another window (a message box, another program): note which
    // control had the keyboard. Activated again: give it back to that
    // control, as a dialog does; the default would give it to the window
    // itself. Wine activates the window again after a message box has
    // returned, so a control given the keyboard in between would lose it.
    if (LOWORD(wParam) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus != nullptr && IsChild(window_, focus)) {
            focusOnReturn_ = focus;
        }
        return true;
    }
    HWND back = focusOnReturn_;
    if (HIWORD(wParam) != 0 || back == nullptr || !IsWindow(back) || !IsChild(window_, back) ||
        !IsWindowVisible(back) || !IsWindowEnabled(back)) {
        return false;
    }
    ::SetFocus(back);
    ShowDefaultButton();
    return true;
}

void Win32UpdaterWindow::SetFocus(WindowControl control)
{
    focusOnReturn_ = Control(control);
    if (IsWindowVisible(window_)) {
        ::SetFocus(focusOnReturn_);
        ShowDefaultButton();
    }
}

void Win32UpdaterWindow::SetProgress(int32_t percent)
{
    SendMessageW(PB_Progress, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

void Win32UpdaterWindow::RepaintProgramPanel()
{
    // The labels, the bar and the button have marked what they changed:
    // paint just that now, leaving the rest of the panel as it is.
    RedrawWindow(PNL_Program, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void Win32UpdaterWindow::Terminate() { DestroyWindow(window_); }

void Win32UpdaterWindow::PostNotification(int message) noexcept
{
    // Set before the worker starts and kept until the worker has ended.
    PostMessageW(window_, static_cast<UINT>(message), 0, 0);
}

}  // namespace norvane::win32
