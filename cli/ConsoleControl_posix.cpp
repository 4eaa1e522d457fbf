#include "cli/ConsoleControl.h"

#include <signal.h>
#include <unistd.h>

namespace norvane {
namespace {

std::atomic<bool>* g_cancelRequested = nullptr;
int g_immediateExitCode = 1;

extern "C" void OnInterruptSignal(int)
{
    if (g_cancelRequested->exchange(true)) _exit(g_immediateExitCode);
    const ssize_t ignored = write(STDERR_FILENO, kInterruptNote, sizeof kInterruptNote - 1);
    (void)ignored;
}

}  // namespace

void InstallInterruptHandlers(std::atomic<bool>& cancelRequested, int immediateExitCode)
{
    g_cancelRequested = &cancelRequested;
    g_immediateExitCode = immediateExitCode;
    struct sigaction action = {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted system calls so a write in progress is not reported
    // as a line failure; the job sees the flag at its next check.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away (| head) must not kill a run half-way through.
    signal(SIGPIPE, SIG_IGN);
}

bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

}  // namespace norvane
