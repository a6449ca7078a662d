#include "music/module_stream.h"

#include <cstdlib>
#include <cstring>

#include "music/file_callbacks.h"

ModuleStream* OpenModuleStream(const FileCallbacks& files, const char* name)
{
    if (!HasCallbacks(files)) {
        return nullptr;
    }
    void* handle = files.open(name);
    if (handle == nullptr) {
        return nullptr;
    }
    auto* stream = static_cast<ModuleStream*>(std::calloc(1, sizeof(ModuleStream)));
    if (stream == nullptr) {
        files.close(handle);
        return nullptr;
    }
    stream->files = files;
    stream->handle = handle;
    return stream;
}

void CloseModuleStream(ModuleStream* stream)
{
    if (stream == nullptr) {
        return;
    }
    stream->files.close(stream->handle);
    std::free(stream);
}

int32_t ReadModuleStream(void* destination, int32_t count, ModuleStream* stream)
{
    if (count <= 0 || destination == nullptr) {
        return 0;
    }
    int32_t delivered = 0;
    if (stream != nullptr) {
        const int32_t before = stream->files.tell(stream->handle);
        stream->files.read(destination, count, stream->handle);
        const int64_t moved = int64_t{stream->files.tell(stream->handle)} - before;
        delivered = moved < 0 ? 0 : moved > count ? count : static_cast<int32_t>(moved);
    }
    if (delivered < count) {
        std::memset(static_cast<unsigned char*>(destination) + delivered, 0,
                    static_cast<size_t>(count - delivered));
        if (stream != nullptr) {
            stream->ended = true;
        }
    }
    return delivered;
}

void SeekModuleStream(ModuleStream* stream, int32_t offset, uint8_t origin)
{
    if (stream != nullptr) {
        stream->files.seek(stream->handle, offset, origin);
    }
}

int32_t TellModuleStream(ModuleStream* stream)
{
    if (stream == nullptr) {
        return 0;
    }
    return stream->files.tell(stream->handle);
}
