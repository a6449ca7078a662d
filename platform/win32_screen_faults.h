#pragma once
// Points where a test makes the Windows backend's DirectDraw calls answer
// otherwise than the system did: the call is made, and a hook that gives a
// non-zero HRESULT for it replaces the call's own answer (what the call made
// or took, a surface or a lock, is given back). None (the default) changes nothing; the shipped
// programs never install one.
#include <cstdint>

enum class ScreenCall {
    SetDisplayMode,
    CreatePrimary,
    GetAttachedSurface,
    Restore,
    Lock,
    Unlock,
    Flip,
};

// 0: the call's own answer stands; anything else: the HRESULT it gives instead.
using ScreenFault = int32_t (*)(ScreenCall call);
void SetScreenFaults(ScreenFault fault);
