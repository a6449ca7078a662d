// The signals that end a program by default become a pending close request
// that the message queue turns into WM_CLOSE the next time it is read; a
// failed write's SIGPIPE and SIGXFSZ are ignored, so that the write fails and
// its caller reports it.
#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <vector>

namespace {

volatile std::sig_atomic_t closeRequested = 0;
bool installed = false;

struct CloseSignal {
    int number;
    // A signal that the starter set to be ignored (nohup's hang-up) stays
    // ignored; SIGINT and SIGTERM are close requests whatever came before.
    bool keepsAnIgnore;
    struct sigaction previous;
};

// Every signal whose default is to end the program without a core dump
// (SIGQUIT and the faults keep theirs), the real-time ones included.
std::vector<CloseSignal> CloseSignals()
{
    std::vector<CloseSignal> signals = {
        {SIGINT, false, {}}, {SIGTERM, false, {}},  {SIGHUP, true, {}},    {SIGUSR1, true, {}},
        {SIGUSR2, true, {}}, {SIGALRM, true, {}},   {SIGVTALRM, true, {}}, {SIGPROF, true, {}},
        {SIGPOLL, true, {}}, {SIGSTKFLT, true, {}}, {SIGPWR, true, {}},
    };
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        signals.push_back({number, true, {}});
    }
    return signals;
}

std::vector<CloseSignal> closeSignals;

// A write to a pipe nobody reads, or beyond the file size limit: the write
// fails (EPIPE, EFBIG) instead of the program ending.
const int IGNORED_SIGNALS[] = {SIGPIPE, SIGXFSZ};
struct sigaction ignoredBefore[sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0]];

void RequestClose(int)
{
    closeRequested = 1;
}

}  // namespace

void OpenStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) < 0) {
            // The lowest free descriptor: fd itself.
            const int opened = open("/dev/null", O_RDWR);
            if (opened >= 0 && opened != fd) {
                close(opened);
            }
        }
    }
}

void InstallCloseSignals()
{
    if (installed) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = RequestClose;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    closeSignals = CloseSignals();
    for (CloseSignal& entry : closeSignals) {
        sigaction(entry.number, nullptr, &entry.previous);
        if (!(entry.keepsAnIgnore && entry.previous.sa_handler == SIG_IGN)) {
            sigaction(entry.number, &action, nullptr);
        }
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0]; ++i) {
        sigaction(IGNORED_SIGNALS[i], &ignore, &ignoredBefore[i]);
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
    for (size_t i = 0; i < sizeof IGNORED_SIGNALS / sizeof IGNORED_SIGNALS[0]; ++i) {
        sigaction(IGNORED_SIGNALS[i], &ignoredBefore[i], nullptr);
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
