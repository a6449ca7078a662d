// Named in-memory files behind the player's five file callbacks, read like
// the program's resource streams: reads and seeks are held inside the data.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "music/file_callbacks.h"

namespace memoryfiles {

// Borrows the bytes of an entry in Files(): adding other names leaves the pointer valid, but
// erasing the entry while a handle is open leaves it dangling.
struct Handle {
    const std::vector<uint8_t>* data;
    int32_t position;
};

// One map for the whole test program, since an inline function's static is shared by all sources;
// entries stay until a test removes them.
inline std::map<std::string, std::vector<uint8_t>>& Files()
{
    static std::map<std::string, std::vector<uint8_t>> files;
    return files;
}

inline void* Open(const char* name)
{
    auto found = Files().find(name);
    if (found == Files().end())
        return nullptr;
    // Each open gets its own position, starting at 0, and is freed by Close.
    return new Handle{&found->second, 0};
}

inline void Close(void* handle)
{
    delete static_cast<Handle*>(handle);
}

inline void Read(void* destination, int32_t count, void* handle)
{
    auto* h = static_cast<Handle*>(handle);
    // MemoryRead's result becomes the new position, so the next read continues from there.
    h->position = static_cast<int32_t>(
        MemoryRead(destination, count, h->data->data(), static_cast<int64_t>(h->data->size()), h->position));
}

inline void Seek(void* handle, int32_t offset, uint8_t origin)
{
    auto* h = static_cast<Handle*>(handle);
    h->position =
        static_cast<int32_t>(MemorySeek(h->position, static_cast<int64_t>(h->data->size()), offset, origin));
}

inline int32_t Tell(void* handle)
{
    return static_cast<Handle*>(handle)->position;
}

inline FileCallbacks Callbacks()
{
    return FileCallbacks{Open, Close, Read, Seek, Tell};
}

}  // namespace memoryfiles
