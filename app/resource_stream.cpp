#include "app/resource_stream.h"

#include <cstdint>
#include <cstdlib>

#include "music/file_callbacks.h"
#include "platform/handles.h"
#include "platform/resources.h"

namespace {

ResourceStream* AsStream(void* handle)
{
    return static_cast<ResourceStream*>(handle);
}

}  // namespace

void* ResourceOpen(const char* name)
{
    auto* stream = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
    if (stream == nullptr) {
        return nullptr;
    }
    // A name that is not found still gives a stream: an empty one, so the
    // loader's first read delivers nothing and its ID check fails.
    const InstanceHandle image = GetModuleHandleA(nullptr);
    const ResourceHandle resource = FindResourceA(image, name, RT_RCDATA);
    if (resource != nullptr) {
        const uint32_t size = SizeofResource(image, resource);
        const void* data = LockResource(LoadResource(image, resource));
        if (data != nullptr) {
            // Positions are signed 32-bit: a resource beyond 2 GiB is cut there.
            stream->size = size > uint32_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(size);
            stream->data = static_cast<const uint8_t*>(data);
        }
    }
    return stream;
}

void ResourceClose(void* handle)
{
    std::free(handle);
}

void ResourceRead(void* destination, int32_t count, void* handle)
{
    ResourceStream* stream = AsStream(handle);
    // A negative count reads nothing (it would otherwise move the position back
    // and copy a wrapped length).
    if (stream == nullptr || destination == nullptr || count <= 0) {
        return;
    }
    stream->position =
        static_cast<int32_t>(MemoryRead(destination, count, stream->data, stream->size, stream->position));
}

void ResourceSeek(void* handle, int32_t offset, uint8_t origin)
{
    ResourceStream* stream = AsStream(handle);
    if (stream == nullptr) {
        return;
    }
    // Worked out in 64 bits, so that no offset can overflow before the clamp.
    stream->position = static_cast<int32_t>(MemorySeek(stream->position, stream->size, offset, origin));
}

int32_t ResourceTell(void* handle)
{
    const ResourceStream* stream = AsStream(handle);
    return stream == nullptr ? 0 : stream->position;
}
