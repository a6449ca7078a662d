// The player's public operations. All run on the main thread; while a module
// plays, only the streaming thread touches its playback state, the channel
// table and the voices, until a stop has ended that thread.
#include "music/player.h"

#include <thread>

#include "music/audio_output.h"
#include "music/file_callbacks.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"

// SetFileCallbacks and the registered set are in music/file_callbacks.cpp.

bool OpenOutput(int32_t rate)
{
    if (!FileCallbacksRegistered()) {
        return false;
    }
    CloseDevice();
    if (!OpenDevice(rate)) {
        return false;
    }
    PrepareOutput(rate);
    return true;
}

Module* LoadModule(const char* name, SampleDataHook hook)
{
    Module* module = CreateModule();
    if (module == nullptr) {
        return nullptr;
    }
    LoadFailure failure = LoadFailure::NONE;
    if (!LoadXmFile(*module, name, hook, &failure)) {
        // A file that opened but did not load goes through FreeModule, as any
        // release: whatever plays stops.
        if (failure == LoadFailure::NO_FILE) {
            ReleaseModule(module);
        } else {
            FreeModule(module);
        }
        return nullptr;
    }
    return module;
}

bool PlayModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    StopModule(module);
    ResetPlayback(*module);
    return StartStreaming(*module);
}

bool StopModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    StopStreaming();
    return true;
}

bool FreeModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    while (renderBusy != 0) {
        std::this_thread::yield();
    }
    StopModule(module);
    // No voice may go on referring to the samples released below.
    ResetVoices();
    ReleaseModule(module);
    return true;
}

void CloseOutput()
{
    CloseDevice();
}
