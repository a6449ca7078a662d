// The five operations through which the player reads module files, and a set
// over stdio files named by path.
#pragma once

#include <cstdint>

using FileOpen = void* (*)(const char* name);
using FileClose = void (*)(void* handle);
using FileRead = void (*)(void* destination, int32_t count, void* handle);
using FileSeek = void (*)(void* handle, int32_t offset, uint8_t origin);
using FileTell = int32_t (*)(void* handle);

struct FileCallbacks {
    FileOpen open;
    FileClose close;
    FileRead read;
    FileSeek seek;  // origin 0 from the start, 1 from the current position, 2 from the end
    FileTell tell;
};

// All five, or none: a set with any one missing is no set at all.
FileCallbacks CompleteOrNone(FileOpen open, FileClose close, FileRead read, FileSeek seek, FileTell tell);
// All five present.
bool HasCallbacks(const FileCallbacks& files);

// Bytes in memory read as a file, as the program's resource streams are: a
// read gives what is left of count bytes from position on, a seek is held
// inside the bytes, and an unknown origin moves nothing. Each gives the
// position after it; position lies in 0..size.
int64_t MemoryRead(void* destination, int32_t count, const uint8_t* bytes, int64_t size, int64_t position);
int64_t MemorySeek(int64_t position, int64_t size, int32_t offset, uint8_t origin);

// Files by path through stdio. Open gives none for a missing or unreadable
// file or a directory, with errno telling why.
void* StdioFileOpen(const char* path);
void StdioFileClose(void* handle);
void StdioFileRead(void* destination, int32_t count, void* handle);
void StdioFileSeek(void* handle, int32_t offset, uint8_t origin);
int32_t StdioFileTell(void* handle);
FileCallbacks StdioFileCallbacks();
