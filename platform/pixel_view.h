#pragma once
// A rectangle of 32-bit pixels in memory, as the surfaces and GDI lend them.
#include <cstdint>

// Pixel (x, y) is first[y * pitchPixels + x].
struct PixelView {
    uint32_t* first;
    int32_t pitchPixels;
    int32_t width;
    int32_t height;
};
