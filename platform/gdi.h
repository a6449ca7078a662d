#pragma once
// GDI bitmaps and device contexts: 32-bit bitmaps from memory, bitmap resources
// (24-bit and 4-bit palettised BMP) loaded at a given size, and copies into
// surfaces through their device contexts.
#include "platform/handles.h"
#include <cstdint>

struct BitmapInfo {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;
};

constexpr uint32_t IMAGE_BITMAP = 0;
constexpr uint32_t LR_CREATEDIBSECTION = 0x2000;
constexpr uint32_t SRCCOPY = 0x00CC0020;

// bits: width x height pixels of 32 bits (0x00RRGGBB), rows top down.
BitmapHandle CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel,
                          const void* bits);
// A bitmap resource resized (nearest neighbour) to width x height when they differ.
BitmapHandle LoadImageA(InstanceHandle instance, const char* name, uint32_t type, int32_t width,
                        int32_t height, uint32_t loadFlags);
DeviceContextHandle CreateCompatibleDC(DeviceContextHandle context);
// Returns the bitmap selected before (none at first).
BitmapHandle SelectObject(DeviceContextHandle context, BitmapHandle bitmap);
bool GetObjectA(BitmapHandle bitmap, BitmapInfo* info);
bool StretchBlt(DeviceContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
                DeviceContextHandle source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight, uint32_t rasterOperation);
bool BitBlt(DeviceContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
            DeviceContextHandle source, int32_t sourceX, int32_t sourceY, uint32_t rasterOperation);
bool DeleteDC(DeviceContextHandle context);
bool DeleteObject(BitmapHandle bitmap);
