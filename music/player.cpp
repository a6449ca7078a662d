// The player's public operations, on the program's one record. All run on the
// main thread; while a module plays, only the streaming thread touches the
// record's playback state, until a stop has ended that thread.
#include "music/player.h"

#include <thread>

#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/player_record.h"
#include "music/render.h"
#include "music/xm_loader.h"

namespace {

Player program;

}  // namespace

Player& ProgramPlayer()
{
    return program;
}

void SetFileCallbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell)
{
    program.files = CompleteOrNone(open, close, read, seek, tell);
}

bool OpenOutput(int32_t rate)
{
    if (!HasCallbacks(program.files)) {
        return false;
    }
    CloseDevice(program);
    if (!OpenDevice(program, rate)) {
        return false;
    }
    PrepareOutput(program, rate);
    return true;
}

Module* LoadModule(const char* name, SampleDataHook hook)
{
    Module* module = CreateModule();
    if (module == nullptr) {
        return nullptr;
    }
    LoadFailure failure = LoadFailure::NONE;
    if (!LoadXmFile(*module, program.files, name, hook, &failure)) {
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

bool SetModuleProfile(Module* module, uint8_t profile)
{
    // The streaming thread alone touches a playing module: not while it plays.
    if (module == nullptr || module == program.module ||
        (profile != PROFILE_INTRO && profile != PROFILE_COMPLETE)) {
        return false;
    }
    ApplyProfile(*module, profile);
    return true;
}

bool PlayModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    StopModule(module);
    return StartStreaming(program, *module);
}

bool StopModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    StopStreaming(program);
    return true;
}

bool FreeModule(Module* module)
{
    if (module == nullptr) {
        return false;
    }
    while (program.stream.renderBusy != 0) {
        std::this_thread::yield();
    }
    StopModule(module);
    // No voice may go on referring to the samples released below.
    ResetVoices(program.voices);
    ReleaseModule(module);
    return true;
}

void CloseOutput()
{
    CloseDevice(program);
}
