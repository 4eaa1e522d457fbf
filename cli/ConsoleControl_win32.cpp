#include "cli/ConsoleControl.h"

#include <windows.h>

namespace norvane {
namespace {

std::atomic<bool>* g_cancelRequested = nullptr;
std::atomic<bool> g_hungUp{false};
UINT g_immediateExitCode = 1;

// Runs on a thread of its own that Windows starts for the event.
BOOL WINAPI OnConsoleControl(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        break;
    default:
        return FALSE;
    }
    if (event == CTRL_CLOSE_EVENT) {
        // The console window is gone: like a hang-up, never an exit at once.
        g_hungUp.store(true);
        g_cancelRequested->store(true);
        Sleep(3000);  // the process ends when this returns; the job has until then
        return TRUE;
    }
    if (g_cancelRequested->exchange(true)) ExitProcess(g_immediateExitCode);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kInterruptNote, sizeof kInterruptNote - 1, &written, nullptr);
    return TRUE;
}

}  // namespace

void InstallInterruptHandlers(std::atomic<bool>& cancelRequested, int immediateExitCode)
{
    g_cancelRequested = &cancelRequested;
    g_immediateExitCode = static_cast<UINT>(immediateExitCode);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool TerminalHungUp()
{
    return g_hungUp.load();
}

// Each look ends a timed ReadFile on the port and starts another; under Wine
// that is a round trip to the Wine server. Every 50 ms keeps Ctrl-C prompt
// and the waiting program near idle.
uint32_t CancelCheckIntervalMs() { return 50; }

bool StdoutIsTerminal()
{
    // A console answers GetConsoleMode; a pipe or a file does not.
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The console window's visible width (not the screen buffer's, which may be
// wider and scrolls sideways).
int StdoutColumns()
{
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace norvane
