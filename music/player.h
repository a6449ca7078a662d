#pragma once
// The music player's public interface, called from the main thread. It works
// on the program's one player record (music/player_record.h).
#include <cstdint>

#include "music/file_callbacks.h"
#include "music/module.h"

void SetFileCallbacks(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell);
bool OpenOutput(int32_t mixRate);
Module* LoadModule(const char* name, SampleDataHook hook);
bool PlayModule(Module* module);
bool StopModule(Module* module);
bool FreeModule(Module* module);
void CloseOutput();

// The handle of the resource callbacks: a read-only stream over one RCDATA
// resource of the program's own image. A name that is no resource gives an
// empty stream (size 0, no data).
struct ResourceStream {
    int32_t size;
    int32_t position;     // 0..size
    const uint8_t* data;  // owned by the program image, never released
};

// The callbacks over the program's own RCDATA resources (ResourceStream).
void* ResourceOpen(const char* name);
void ResourceClose(void* handle);
void ResourceRead(void* destination, int32_t count, void* handle);
void ResourceSeek(void* handle, int32_t offset, uint8_t origin);
int32_t ResourceTell(void* handle);
