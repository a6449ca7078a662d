/*
 * Serves the loader's reads from a block filled ahead of need, so the file's own position and the
 * reader's place often differ. Opening puts the handle and a copy of the callbacks in one heap
 * record, which closing gives back. Both read calls end in Deliver, which uses up the block first
 * and then refills it or reads a large remainder directly. Telling the position, and seeking to a
 * place inside the block, need no callback.
 */
#include "music/module_stream.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "music/file_callbacks.h"

namespace {

// One read through the callbacks, its delivered count measured by the
// position before and after.
int32_t ReadThrough(ModuleStream& stream, void* destination, int32_t count, int64_t& before)
{
    before = stream.files.tell(stream.handle);
    stream.files.read(destination, count, stream.handle);
    const int64_t moved = int64_t{stream.files.tell(stream.handle)} - before;
    // Held to 0..count because Deliver copies and advances by this number: a position that moved
    // backwards counts as nothing delivered.
    return moved < 0 ? 0 : moved > count ? count : static_cast<int32_t>(moved);
}

// Puts the file's own position where the stream's reader is and forgets the
// read-ahead.
void DropBlock(ModuleStream& stream)
{
    const int32_t unread = stream.blockFill - stream.blockNext;
    if (unread > 0) {
        // With 65536 bytes read ahead and 100 taken, this steps back 65436, to the byte the reader
        // would get next.
        stream.files.seek(stream.handle, -unread, 1);
    }
    stream.blockFill = 0;
    stream.blockNext = 0;
}

// With 4 bytes buffered and 10 asked for, copies the 4, refills the block and takes 6 from it,
// leaving blockNext at 6.
int32_t Deliver(void* destination, int32_t count, ModuleStream* stream)
{
    if (stream == nullptr) {
        return 0;
    }
    auto* out = static_cast<unsigned char*>(destination);
    int32_t delivered = 0;
    const int32_t buffered = stream->blockFill - stream->blockNext;
    if (buffered > 0) {
        const int32_t n = count < buffered ? count : buffered;
        std::memcpy(out, stream->block + stream->blockNext, static_cast<size_t>(n));
        stream->blockNext += n;
        delivered = n;
        if (delivered == count) {
            return delivered;
        }
    }
    // The block is used up; the file's position is at its end.
    stream->blockFill = 0;
    // Emptied before the direct read below, which moves the file on; a stale block would make
    // later reads and tells answer from the old place.
    stream->blockNext = 0;
    const int32_t rest = count - delivered;
    int64_t before = 0;
    if (rest >= MODULE_STREAM_BLOCK) {
        return delivered + ReadThrough(*stream, out + delivered, rest, before);
    }
    // At the file's end this gives 0, which leaves the block empty, so a later read asks the file
    // again.
    const int32_t filled = ReadThrough(*stream, stream->block, MODULE_STREAM_BLOCK, before);
    stream->blockStart = before;
    stream->blockFill = filled;
    const int32_t n = rest < filled ? rest : filled;
    std::memcpy(out + delivered, stream->block, static_cast<size_t>(n));
    stream->blockNext = n;
    return delivered + n;
}

}  // namespace

ModuleStream* OpenModuleStream(const FileCallbacks& files, const char* name)
{
    if (!HasCallbacks(files)) {
        return nullptr;
    }
    void* handle = files.open(name);
    if (handle == nullptr) {
        return nullptr;
    }
    // Not calloc: the block need not be cleared.
    auto* stream = static_cast<ModuleStream*>(std::malloc(sizeof(ModuleStream)));
    if (stream == nullptr) {
        // The caller gets no stream to close, so the handle must be closed here.
        files.close(handle);
        return nullptr;
    }
    stream->files = files;
    stream->handle = handle;
    // malloc leaves the record unset, so each field other than the block's bytes needs its value
    // here.
    stream->ended = false;
    stream->blockStart = 0;
    stream->blockFill = 0;
    stream->blockNext = 0;
    return stream;
}

void CloseModuleStream(ModuleStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    // Comes before the free, since the callback and the handle are both read from the record.
    stream->files.close(stream->handle);
    std::free(stream);
}

int32_t ReadModuleStreamInto(void* destination, int32_t count, ModuleStream* stream)
{
    if (count <= 0 || destination == nullptr) {
        return 0;
    }
    const int32_t delivered = Deliver(destination, count, stream);
    if (delivered < count && stream != nullptr) {
        // Stays set once a read falls short; a seek does not clear it.
        stream->ended = true;
    }
    return delivered;
}

int32_t ReadModuleStream(void* destination, int32_t count, ModuleStream* stream)
{
    const int32_t delivered = ReadModuleStreamInto(destination, count, stream);
    // A count of 0 or less never gets here, as delivered is then 0; a null stream has its whole
    // destination zeroed.
    if (destination != nullptr && delivered < count) {
        std::memset(static_cast<unsigned char*>(destination) + delivered, 0,
                    static_cast<size_t>(count - delivered));
    }
    return delivered;
}

void SeekModuleStream(ModuleStream* stream, int32_t offset, uint8_t origin)
{
    if (stream == nullptr) {
        return;
    }
    if (stream->blockFill > 0 && origin <= 1) {
        // A place inside the block is taken there, as the file would take it.
        const int64_t target =
            origin == 0 ? offset : stream->blockStart + stream->blockNext + int64_t{offset};
        // The block's end counts as inside: the file already stands there, and the next read
        // refills from it.
        if (target >= stream->blockStart && target <= stream->blockStart + stream->blockFill) {
            stream->blockNext = static_cast<int32_t>(target - stream->blockStart);
            return;
        }
    }
    if (origin == 0 || origin == 2) {
        // These origins do not depend on the current position, so the block is dropped without
        // first seeking back.
        stream->blockFill = 0;
        stream->blockNext = 0;
    } else {
        DropBlock(*stream);  // relative to (or, for an unknown origin, left at) where the reader is
    }
    stream->files.seek(stream->handle, offset, origin);
}

int32_t TellModuleStream(ModuleStream* stream)
{
    if (stream == nullptr) {
        return 0;
    }
    if (stream->blockFill > 0) {
        // The file itself stands at the block's end: with a block from 0 and 60 bytes taken, the
        // answer is 60, not 65536.
        const int64_t position = stream->blockStart + stream->blockNext;
        return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
    }
    return stream->files.tell(stream->handle);
}
