#pragma once
// The music player's public interface, called from the main thread. It works
// on the program's one player record (music/player_record.h).
#include <cstdint>

#include "music/file_callbacks.h"
#include "music/module.h"

void SetFileCallbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell);
bool OpenOutput(int32_t mixRate);
Module* LoadModule(const char* name, SampleDataHook hook);
// Chooses the profile (PROFILE_INTRO or PROFILE_COMPLETE, music/module.h)
// of a loaded module; false for no module, an unknown profile, or the module
// that is playing (stop it first).
bool SetModuleProfile(Module* module, uint8_t profile);
bool PlayModule(Module* module);
bool StopModule(Module* module);
bool FreeModule(Module* module);
void CloseOutput();
