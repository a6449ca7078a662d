// The loader's handle on an open module file, forwarding to the file callbacks
// it was opened with.
#pragma once

#include <cstdint>

#include "music/file_callbacks.h"

struct ModuleStream {
    FileCallbacks files;
    void* handle;  // from the open callback
    bool ended;    // a read has delivered less than asked: the file ended
};

// None when the set is empty or open gives none.
ModuleStream* OpenModuleStream(const FileCallbacks& files, const char* name);
void CloseModuleStream(ModuleStream* stream);
// Reads up to count bytes and gives the number delivered, measured by the
// position before and after. The undelivered rest of the destination is
// zeroed, so a read past the end never leaves stale bytes behind.
int32_t ReadModuleStream(void* destination, int32_t count, ModuleStream* stream);
void SeekModuleStream(ModuleStream* stream, int32_t offset, uint8_t origin);
int32_t TellModuleStream(ModuleStream* stream);
