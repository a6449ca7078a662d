// The backend in use, chosen once at start by the program or by a test.
#include "platform/backend.h"
#include "platform/backend_interface.h"
#include "platform/signals.h"

namespace {
BackendKind currentKind = BackendKind::Real;
}

void UseBackend(BackendKind kind)
{
    currentKind = kind;
    // From the very start, so that Ctrl+C or SIGTERM during start-up still
    // runs an ending and nothing is left behind.
    if (kind == BackendKind::Real) {
        InstallCloseSignals();
    }
}

PlatformBackend& ActiveBackend()
{
    return currentKind == BackendKind::Real ? RealBackend() : TestBackend();
}
