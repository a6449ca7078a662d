// The backend in use, chosen once at start by the program or by a test.
#include "platform/backend.h"
#include "platform/backend_interface.h"

namespace {
BackendKind currentKind = BackendKind::Real;
}

void UseBackend(BackendKind kind)
{
    currentKind = kind;
}

BackendKind CurrentBackend()
{
    return currentKind;
}

PlatformBackend& ActiveBackend()
{
    return currentKind == BackendKind::Real ? RealBackend() : TestBackend();
}
