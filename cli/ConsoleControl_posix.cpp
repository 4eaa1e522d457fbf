#include "cli/ConsoleControl.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace norvane {
namespace {

std::atomic<bool>* g_cancelRequested = nullptr;
std::atomic<bool> g_hungUp{false};
int g_immediateExitCode = 1;

// Only what a signal handler may do: no locks, no stdio. The note is left
// out when stderr cannot take it now (a full pipe nobody reads, a terminal
// held with Ctrl-S): a handler blocked in write() would hold this thread and
// every later signal with it.
void WriteNoteIfWritable()
{
    pollfd err {STDERR_FILENO, POLLOUT, 0};
    if (poll(&err, 1, 0) == 1 && (err.revents & POLLOUT) != 0) {
        const ssize_t ignored = write(STDERR_FILENO, kInterruptNote, sizeof kInterruptNote - 1);
        (void)ignored;
    }
}

extern "C" void OnInterruptSignal(int)
{
    if (g_cancelRequested->exchange(true)) _exit(g_immediateExitCode);
    WriteNoteIfWritable();
}

extern "C" void OnHangUpSignal(int)
{
    g_hungUp.store(true);
    g_cancelRequested->store(true);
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
    sigaction(SIGQUIT, &action, nullptr);
    struct sigaction hangUp = action;
    hangUp.sa_handler = OnHangUpSignal;
    sigaction(SIGHUP, &hangUp, nullptr);
    // A reader that goes away (| head, a dropped session) must not kill a run
    // half-way through; the write fails instead.
    signal(SIGPIPE, SIG_IGN);
}

bool TerminalHungUp()
{
    return g_hungUp.load();
}

// A wait on a port is a poll() here: a look every 10 ms costs next to nothing.
uint32_t CancelCheckIntervalMs() { return 10; }

bool StdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) != 0;
}

// Asked at each redraw (at most ten a second), so a resize (SIGWINCH) needs
// no handler of its own: the next redraw has the new width.
int StdoutColumns()
{
    winsize size = {};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace norvane
