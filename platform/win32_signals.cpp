// A console's Ctrl+C, Ctrl+Break and close, and the system's shutdown, become
// a pending close request that the message queue turns into WM_CLOSE the next
// time it is read.
#include <atomic>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/signals.h"

namespace {

// The system ends a program as soon as its handler of a console close or a
// shutdown returns (and anyway a few seconds later): the handler waits for
// the program's own ending instead, which ends the waiting thread with it.
constexpr DWORD ENDING_WAIT_MS = 4500;
constexpr DWORD ENDING_POLL_MS = 50;

std::atomic<bool> closeRequested{false};
bool installed = false;

BOOL WINAPI RequestClose(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        closeRequested.store(true);
        return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        closeRequested.store(true);
        for (DWORD waited = 0; waited < ENDING_WAIT_MS; waited += ENDING_POLL_MS) {
            Sleep(ENDING_POLL_MS);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void OpenStandardDescriptors()
{
    // A program of the window system starts without standard handles; nothing
    // a later open makes can take their place.
}

void InstallCloseSignals()
{
    if (!installed) {
        installed = SetConsoleCtrlHandler(RequestClose, TRUE) != 0;
    }
}

void RestoreCloseSignals()
{
    if (installed) {
        SetConsoleCtrlHandler(RequestClose, FALSE);
        installed = false;
    }
}

bool TakeCloseSignal()
{
    return closeRequested.exchange(false);
}
