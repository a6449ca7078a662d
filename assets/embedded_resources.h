#pragma once
// The resources of assets/resources.table, compiled into the program.
#include <cstdint>

struct EmbeddedResource {
    const char* name;
    const char* type;  // "JPEG", "BITMAP" or "RCDATA"
    const uint8_t* data;
    uint32_t size;
};

extern const EmbeddedResource embeddedResources[];
extern const uint32_t embeddedResourceCount;
