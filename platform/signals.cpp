// SIGINT, SIGTERM and SIGHUP become a pending close request that the message
// queue turns into WM_CLOSE the next time it is read.
#include "platform/signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t closeRequested = 0;
bool installed = false;

struct CloseSignal {
    int number;
    // A hang-up that the starter set to be ignored (nohup) stays ignored.
    bool keepsAnIgnore;
    struct sigaction previous;
};

CloseSignal closeSignals[] = {
    {SIGINT, false, {}},
    {SIGTERM, false, {}},
    {SIGHUP, true, {}},
};

void RequestClose(int)
{
    closeRequested = 1;
}

}  // namespace

void InstallCloseSignals()
{
    if (installed) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RequestClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (CloseSignal& entry : closeSignals) {
        sigaction(entry.number, nullptr, &entry.previous);
        if (!(entry.keepsAnIgnore && entry.previous.sa_handler == SIG_IGN)) {
            sigaction(entry.number, &action, nullptr);
        }
    }
    installed = true;
}

void RestoreCloseSignals()
{
    if (!installed) {
        return;
    }
    for (const CloseSignal& entry : closeSignals) {
        sigaction(entry.number, &entry.previous, nullptr);
    }
    installed = false;
}

bool TakeCloseSignal()
{
    if (closeRequested == 0) {
        return false;
    }
    closeRequested = 0;
    return true;
}
