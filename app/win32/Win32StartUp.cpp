/*
 * Starts the Win32 program and keeps exceptions from leaving it. RunApplication prepares DPI
 * awareness, COM and the common controls, then builds the window, applies the command line, shows
 * the window and runs its event loop, all inside RunGuarded.
 */
#include "app/win32/Win32StartUp.h"

#include <commctrl.h>
#include <shellapi.h>

#include <exception>

#include "app/CommandLine.h"
#include "app/win32/Win32UpdaterWindow.h"
#include "app/win32/WindowDpi.h"

namespace norvane::win32 {

namespace {

// The usual title of an information box.
constexpr const wchar_t* kInformationTitle = L"Information";

void ShowExceptionBox(const std::string& message)
{
    MessageBoxW(nullptr, Widen(message).c_str(), Widen(kApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

}  // namespace

std::vector<std::string> CommandLineArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    // A failed split gives an empty list, without even the program name.
    if (split == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(split[i]));
    }
    // The pointers and their strings share one block, so a single call frees them all.
    LocalFree(split);
    return arguments;
}

void ShowHelpBox()
{
    MessageBoxW(nullptr, Widen(kHelpText).c_str(), kInformationTitle,
                MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

int RunGuarded(const std::function<void()>& body)
{
    try {
        // The outer level also catches what the inner handler throws, such as a failed allocation
        // while widening the message.
        try {
            body();
        } catch (const std::exception& error) {
            ShowExceptionBox(error.what());
        }
    } catch (...) {
        // Anything without a message is shown with an empty one.
        ShowExceptionBox(std::string());
    }
    return 0;
}

int RunApplication(HINSTANCE instance, int showCommand)
{
    // Before any window, the help box included.
    EnsureDpiAwareness();
    // For the names the window gives screen readers; the window works without.
    const bool comReady = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
    // The window lives inside the guarded body, so its destructor releases the COM service before
    // CoUninitialize, even after an exception.
    const int status = RunGuarded([instance, showCommand] {
        Win32UpdaterWindow window(instance);
        ApplyCommandLine(CommandLineArguments(), window.Logic(), ShowHelpBox);
        window.Show(showCommand);
        window.RunEventLoop();
    });
    // Only a successful CoInitializeEx may be balanced by CoUninitialize.
    if (comReady) {
        CoUninitialize();
    }
    return status;
}

}  // namespace norvane::win32
