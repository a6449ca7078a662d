#pragma once
// The compiled-in resource table, as both backends look it up.
#include "platform/backend_interface.h"

// Names and types compare without regard to case, as resource names do.
bool SameResourceName(const char* a, const char* b);
// The resource of assets/resources.table with that name and type, or none.
const ResourceInfo* FindCompiledResource(const char* name, const char* type);
