#pragma once
// Points where the layer's operations can be made to fail, and a log of its
// notable calls. Both do nothing until a hook is installed: the shipped
// programs never install one; the tests' backend does.
#include <string>

enum class PlatformOp {
    DirectDrawCreateEx,
    SetCooperativeLevel,
    SetDisplayMode,
    CreatePrimary,
    CreateVideoSurface,
    CreateSystemSurface,
    GetAttachedSurface,
    Blt,
    BltFast,
    Lock,
    Unlock,
    GetDC,
    GetSurfaceDesc,
    Restore,
    Flip,
    RegisterClass,
    CreateWindow,
    GetTempPath,
    CreatePrivateDirectory,
    CreateFile,
    WriteFile,
    LoadImage,
    CreateBitmap,
    CreateCompatibleDC,
    StretchBlt,
    BitBlt,
    WaveOutOpen,
    CreateThread,
};

struct FaultHook {
    bool (*fails)(PlatformOp op);           // true: this call of op fails
    void (*note)(const std::string& call);  // the call log
};

// None (the default) makes every call succeed and logs nothing.
void SetFaultHook(const FaultHook* hook);
const FaultHook* InstalledFaultHook();

inline bool Faulted(PlatformOp op)
{
    const FaultHook* hook = InstalledFaultHook();
    return hook != nullptr && hook->fails(op);
}

inline void LogCall(const std::string& call)
{
    const FaultHook* hook = InstalledFaultHook();
    if (hook != nullptr) {
        hook->note(call);
    }
}
