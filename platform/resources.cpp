// Resources compiled into the program from assets/resources.table.
#include <vector>

#include "assets/embedded_resources.h"
#include "platform/backend_interface.h"
#include "platform/resources.h"
#include "platform/resources_internal.h"

// Only the address of an Instance serves as a handle here; its member is never read.
struct Instance {
    int32_t unused;
};

namespace {

Instance programImage{0};

// Changes ASCII letters only, whatever the locale; other bytes come back as they are.
char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

InstanceHandle GetModuleHandleA(const char* moduleName)
{
    // Only the program's own image is known.
    return moduleName == nullptr ? &programImage : nullptr;
}

bool SameResourceName(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        if (Upper(*a) != Upper(*b)) {
            return false;
        }
    }
    // The loop ends at the shorter name's end, so the names match only if both ended: "ab" against
    // "abc" compares '\0' with 'c' and fails.
    return *a == *b;
}

const ResourceInfo* FindCompiledResource(const char* name, const char* type)
{
    // Built once; the entries never move, so handles stay valid for the run.
    static const std::vector<ResourceInfo> table = [] {
        std::vector<ResourceInfo> entries;
        for (uint32_t i = 0; i < embeddedResourceCount; ++i) {
            entries.push_back(ResourceInfo{embeddedResources[i].data, embeddedResources[i].size});
        }
        return entries;
    }();
    for (uint32_t i = 0; i < embeddedResourceCount; ++i) {
        if (SameResourceName(embeddedResources[i].name, name) &&
            SameResourceName(embeddedResources[i].type, type)) {
            // The table was filled in the order of embeddedResources, so one index serves both; of
            // duplicates the first wins.
            return &table[i];
        }
    }
    return nullptr;
}

ResourceHandle FindResourceA(InstanceHandle /*instance*/, const char* name, const char* type)
{
    // Checked before the backend is asked, because SameResourceName dereferences both strings.
    if (name == nullptr || type == nullptr) {
        return nullptr;
    }
    return ActiveBackend().FindNamedResource(name, type);
}

uint32_t SizeofResource(InstanceHandle /*instance*/, ResourceHandle resource)
{
    return resource == nullptr ? 0 : resource->size;
}

ResourceData LoadResource(InstanceHandle /*instance*/, ResourceHandle resource)
{
    // The data is already in memory, so the handle itself is passed on; a null one reaches
    // LockResource, which answers null.
    return resource;
}

const void* LockResource(ResourceData data)
{
    return data == nullptr ? nullptr : data->data;
}
