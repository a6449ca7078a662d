// The backend in use, chosen once at start by the program or by a test.
#include "platform/backend.h"
#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/signals.h"

namespace {
PlatformBackend* current = nullptr;
const FaultHook* faultHook = nullptr;
}  // namespace

void UseRealBackend()
{
    OpenStandardDescriptors();
    current = &RealBackend();
    // From the very start, so that Ctrl+C or SIGTERM during start-up still
    // runs an ending and nothing is left behind.
    InstallCloseSignals();
}

void UseBackend(PlatformBackend& backend)
{
    current = &backend;
}

PlatformBackend& ActiveBackend()
{
    return current != nullptr ? *current : RealBackend();
}

void SetFaultHook(const FaultHook* hook)
{
    faultHook = hook;
}

const FaultHook* InstalledFaultHook()
{
    return faultHook;
}
