#pragma once
// The display: a display object, a flipping primary with one back buffer, and
// offscreen surfaces of 32-bit 0x00RRGGBB pixels. Every operation returns DD_OK
// (0) on success and a non-zero DDERR_ code on failure. Rectangles are right-
// and bottom-exclusive.
#include "platform/handles.h"
#include <cstdint>

struct DisplayObject;
struct Surface;

struct Rect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Results.
constexpr int32_t DD_OK = 0;
constexpr int32_t DDERR_GENERIC = 1;
constexpr int32_t DDERR_INVALIDPARAMS = 2;
constexpr int32_t DDERR_INVALIDRECT = 3;  // a rectangle does not fit a surface
constexpr int32_t DDERR_SURFACELOST = 4;
constexpr int32_t DDERR_SURFACEBUSY = 5;  // locked, or a device context is out
constexpr int32_t DDERR_NOTLOCKED = 6;
constexpr int32_t DDERR_OUTOFMEMORY = 7;
constexpr int32_t DDERR_OUTOFVIDEOMEMORY = 8;
constexpr int32_t DDERR_UNSUPPORTEDMODE = 9;
constexpr int32_t DDERR_NOCOLORKEY = 10;
constexpr int32_t DDERR_NOEXCLUSIVEMODE = 11;
constexpr int32_t DDERR_NOTFOUND = 12;
constexpr int32_t DDERR_NODISPLAY = 14;  // no screen could be opened

// Cooperative level.
constexpr uint32_t DDSCL_FULLSCREEN = 0x1;
constexpr uint32_t DDSCL_ALLOWREBOOT = 0x2;
constexpr uint32_t DDSCL_EXCLUSIVE = 0x10;

// Surface description fields in use.
constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PITCH = 0x8;
constexpr uint32_t DDSD_BACKBUFFERCOUNT = 0x20;
constexpr uint32_t DDSD_CKSRCBLT = 0x10000;

// Surface capabilities.
constexpr uint32_t DDSCAPS_BACKBUFFER = 0x4;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
constexpr uint32_t DDSCAPS_FLIP = 0x10;
constexpr uint32_t DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr uint32_t DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr uint32_t DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr uint32_t DDSCAPS_VIDEOMEMORY = 0x4000;

// Blt, BltFast, Lock, Flip flags.
constexpr uint32_t DDBLT_ALPHAEDGEBLEND = 0x10;
constexpr uint32_t DDBLT_COLORFILL = 0x400;
constexpr uint32_t DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr uint32_t DDBLTFAST_WAIT = 0x10;
constexpr uint32_t DDLOCK_WAIT = 0x1;
constexpr uint32_t DDFLIP_WAIT = 0x1;

// The display's pixel, 0x00RRGGBB: blue in the lowest byte, 0 in the top one.
constexpr uint32_t RgbPixel(uint8_t red, uint8_t green, uint8_t blue)
{
    return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

struct ColourKey {
    uint32_t low;
    uint32_t high;
};

struct SurfaceDesc {
    uint32_t flags;  // DDSD_ fields that are set
    int32_t width;
    int32_t height;
    int32_t pitch;  // bytes per row (filled by GetSurfaceDesc)
    uint32_t backBufferCount;
    uint32_t caps;        // DDSCAPS_ bits
    ColourKey sourceKey;  // with DDSD_CKSRCBLT: the source colour key range
};

int32_t DirectDrawCreateEx(DisplayObject** display);
int32_t SetCooperativeLevel(DisplayObject* display, WindowHandle window, uint32_t flags);
int32_t SetDisplayMode(DisplayObject* display, int32_t width, int32_t height, int32_t bitsPerPixel);
int32_t CreateSurface(DisplayObject* display, const SurfaceDesc& desc, Surface** surface);
int32_t GetAttachedSurface(Surface* primary, uint32_t caps, Surface** attached);

// Colour fill of dstRect (none: the whole surface); flags must hold DDBLT_COLORFILL.
int32_t Blt(Surface* destination, const Rect* dstRect, uint32_t flags, uint32_t fillColour);
// Unscaled copy of srcRect (none: the whole source) to (x, y). Fails with
// DDERR_INVALIDRECT, copying nothing, when either rectangle does not fit its surface.
int32_t BltFast(Surface* destination, int32_t x, int32_t y, Surface* source, const Rect* srcRect,
                uint32_t flags);

// The whole surface: first pixel and pitch in bytes (the pitch may exceed width x 4).
int32_t Lock(Surface* surface, uint32_t flags, void** firstPixel, int32_t* pitch);
int32_t Unlock(Surface* surface);

int32_t GetDC(Surface* surface, DeviceContextHandle* context);
int32_t ReleaseDC(Surface* surface, DeviceContextHandle context);
int32_t GetSurfaceDesc(Surface* surface, SurfaceDesc* desc);

int32_t IsLost(Surface* surface);   // DD_OK while the surface's memory is intact
int32_t Restore(Surface* surface);  // memory back; contents undefined
// Shows the back buffer; the two buffers exchange their memory, so the back
// buffer then holds the frame shown before. The real backend's flip waits for
// the screen's next refresh.
int32_t Flip(Surface* primary, Surface* target, uint32_t flags);

int32_t Release(Surface* surface);        // a primary takes its back buffer with it
int32_t Release(DisplayObject* display);  // gives the screen back to the desktop
