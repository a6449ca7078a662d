#pragma once
// GDI objects, shared by the GDI operations and the surfaces' device contexts.
#include "platform/display.h"
#include "platform/handles.h"
#include "platform/pixel_view.h"
#include <cstdint>
#include <vector>

struct Bitmap {
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top down, width apart
    int32_t selections;            // memory contexts that hold it
};

enum class ContextKind {
    Memory,
    Surface
};

struct DeviceContext {
    ContextKind kind;
    Bitmap* bitmap;    // memory context: the selected bitmap, or none
    Surface* surface;  // surface context: its surface, none once released
    PixelView pixels;  // surface context: the surface's pixels
};

// The pixels a context draws on or reads from; false when it has none.
bool ContextPixels(DeviceContext* context, PixelView* view);
