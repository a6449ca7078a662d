// A console's Ctrl+C, Ctrl+Break and close become a pending close request
// that the message queue turns into WM_CLOSE the next time it is read.
#include <atomic>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/signals.h"

namespace {

std::atomic<bool> closeRequested{false};
bool installed = false;

BOOL WINAPI RequestClose(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        closeRequested.store(true);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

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
