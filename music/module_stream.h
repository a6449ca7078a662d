// The loader's handle on an open module file, forwarding to the file callbacks
// it was opened with. Reads go through a read-ahead block, so that the
// loader's reads of a few bytes each cost no callback: one read fills the
// block, and a read of a block or more (sample data) goes straight through.
#pragma once

#include <cstdint>

#include "music/file_callbacks.h"

constexpr int32_t MODULE_STREAM_BLOCK = 1 << 16;

struct ModuleStream {
    FileCallbacks files;
    void* handle;  // from the open callback
    bool ended;    // a read has delivered less than asked: the file ended
    // The read-ahead: file bytes [blockStart, blockStart + blockFill) of which
    // those from blockStart + blockNext on are still to be read; the file's
    // own position is at the block's end. blockFill 0: nothing read ahead.
    int64_t blockStart;
    int32_t blockFill;
    int32_t blockNext;
    unsigned char block[MODULE_STREAM_BLOCK];
};

// None when the set is empty or open gives none.
ModuleStream* OpenModuleStream(const FileCallbacks& files, const char* name);
void CloseModuleStream(ModuleStream* stream);
// Reads up to count bytes and gives the number delivered, measured by the
// position before and after. The undelivered rest of the destination is
// zeroed, so a read past the end never leaves stale bytes behind.
int32_t ReadModuleStream(void* destination, int32_t count, ModuleStream* stream);
// The same, but the undelivered rest is left as it was: for a destination
// known to be zero, which then stays untouched beyond what the file holds.
int32_t ReadModuleStreamInto(void* destination, int32_t count, ModuleStream* stream);
// One byte, 0 past the end, as ReadModuleStream would give it.
inline uint8_t ReadModuleStreamByte(ModuleStream* stream)
{
    if (stream != nullptr && stream->blockNext < stream->blockFill) {
        return stream->block[stream->blockNext++];
    }
    uint8_t byte = 0;
    ReadModuleStream(&byte, 1, stream);
    return byte;
}
void SeekModuleStream(ModuleStream* stream, int32_t offset, uint8_t origin);
int32_t TellModuleStream(ModuleStream* stream);
