// SIGINT and SIGTERM become a pending close request that the message queue
// turns into WM_CLOSE the next time it is read.
#include "platform/signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t closeRequested = 0;
bool installed = false;
struct sigaction previousInterrupt;
struct sigaction previousTerminate;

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
    sigaction(SIGINT, &action, &previousInterrupt);
    sigaction(SIGTERM, &action, &previousTerminate);
    installed = true;
}

void RestoreCloseSignals()
{
    if (!installed) {
        return;
    }
    sigaction(SIGINT, &previousInterrupt, nullptr);
    sigaction(SIGTERM, &previousTerminate, nullptr);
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
