#pragma once
// Looks up an embedded resource by name and reads little-endian fields out of its bytes.
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "assets/embedded_resources.h"

namespace asset_test {

// The resource's bytes; empty when the table has no such name.
inline std::span<const uint8_t> ResourceBytes(std::string_view name)
{
    for (uint32_t i = 0; i < embeddedResourceCount; ++i) {
        if (name == embeddedResources[i].name) {
            return {embeddedResources[i].data, embeddedResources[i].size};
        }
    }
    return {};
}

inline std::string_view ResourceType(std::string_view name)
{
    for (uint32_t i = 0; i < embeddedResourceCount; ++i) {
        if (name == embeddedResources[i].name) {
            return embeddedResources[i].type;
        }
    }
    return {};
}

inline uint16_t U16(std::span<const uint8_t> b, size_t at)
{
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

inline uint32_t U32(std::span<const uint8_t> b, size_t at)
{
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline int32_t S32(std::span<const uint8_t> b, size_t at)
{
    const uint32_t u = U32(b, at);
    int32_t s = 0;
    std::memcpy(&s, &u, sizeof s);
    return s;
}

}  // namespace asset_test
