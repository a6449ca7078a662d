// The intro's file callbacks for the music player: a read-only memory stream
// over a named RCDATA resource of the program's own image, so that the module
// "MUSIC" is read straight out of the program.
#pragma once

#include <cstdint>

// The handle of the resource callbacks. A name that is no resource gives an
// empty stream (size 0, no data).
struct ResourceStream {
    int32_t size;
    int32_t position;     // 0..size
    const uint8_t* data;  // owned by the program image, never released
};

// The five callbacks over ResourceStream, as SetFileCallbacks takes them.
void* ResourceOpen(const char* name);
void ResourceClose(void* handle);
void ResourceRead(void* destination, int32_t count, void* handle);
void ResourceSeek(void* handle, int32_t offset, uint8_t origin);
int32_t ResourceTell(void* handle);
