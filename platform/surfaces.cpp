// Software surfaces shared by both backends: plain memory of 32-bit 0x00RRGGBB
// pixels. Rows are longer than the picture (pitch = width x 4 + 64 bytes), so
// code that steps rows by width x 4 draws visibly wrong. Offscreen surfaces are
// never lost; the primary and its back buffer are lost together after the
// window was minimised or the screen went away, until the primary is restored.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "platform/backend_interface.h"
#include "platform/display.h"
#include "platform/faults.h"
#include "platform/gdi_internal.h"
#include "platform/primary_loss.h"
#include "platform/surfaces_internal.h"
#include "platform/window_internal.h"

using Op = PlatformOp;

namespace {

constexpr int32_t PITCH_PADDING_PIXELS = 16;  // 64 bytes beyond each row
constexpr int32_t MAX_SURFACE_SIDE = 8192;
// New memory holds this, not black, so a surface that is used before it is
// cleared or filled shows it.
constexpr uint32_t FRESH_PIXEL = 0x00CD00CDu;
// The bits a colour key compares: the top byte of a pixel carries nothing.
constexpr uint32_t COLOUR_BITS = 0x00FFFFFFu;

enum class SurfaceKind {
    Primary,
    BackBuffer,
    Offscreen
};

}  // namespace

struct DisplayObject {
    bool exclusive;
    bool modeSet;
    int32_t modeWidth;
    int32_t modeHeight;
};

struct Surface {
    SurfaceKind kind;
    int32_t width;
    int32_t height;
    int32_t pitchPixels;
    std::unique_ptr<uint32_t[]> memory;
    uint32_t caps;
    bool hasKey;
    ColourKey key;
    bool locked;
    DeviceContext* context;  // the device context handed out, or none
    Surface* partner;        // primary <-> back buffer
};

namespace {

// One display object at a time; the primary belongs to the layer, not to it,
// so that a released display leaves a primary that the caller still holds intact.
DisplayObject* displayObject = nullptr;
Surface* primarySurface = nullptr;
int liveSurfaces = 0;

Surface* NewSurface(SurfaceKind kind, int32_t width, int32_t height, uint32_t caps)
{
    const int32_t pitchPixels = width + PITCH_PADDING_PIXELS;
    const size_t count = static_cast<size_t>(pitchPixels) * static_cast<size_t>(height);
    std::unique_ptr<uint32_t[]> memory(new (std::nothrow) uint32_t[count]);
    if (memory == nullptr) {
        return nullptr;
    }
    std::fill_n(memory.get(), count, FRESH_PIXEL);
    Surface* surface = new (std::nothrow)
        Surface{kind,  width,   height, pitchPixels, std::move(memory), caps, false, ColourKey{0, 0},
                false, nullptr, nullptr};
    if (surface != nullptr) {
        ++liveSurfaces;
    }
    return surface;
}

void FreeSurface(Surface* surface)
{
    if (surface->context != nullptr) {
        surface->context->surface = nullptr;  // the context outlives it and draws nowhere
    }
    --liveSurfaces;
    delete surface;
}

bool InFlippingChain(const Surface* surface)
{
    return surface->kind != SurfaceKind::Offscreen;
}

bool Lost(const Surface* surface)
{
    return InFlippingChain(surface) && PrimaryLostState();
}

bool Busy(const Surface* surface)
{
    return surface->locked || surface->context != nullptr;
}

Rect Whole(const Surface* surface)
{
    return Rect{0, 0, surface->width, surface->height};
}

// A non-empty rectangle wholly inside the surface.
bool Fits(const Rect& rect, const Surface* surface)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom &&
           rect.right <= surface->width && rect.bottom <= surface->height;
}

uint32_t* PixelAt(Surface* surface, int32_t x, int32_t y)
{
    return surface->memory.get() + static_cast<size_t>(y) * static_cast<size_t>(surface->pitchPixels) +
           static_cast<size_t>(x);
}

bool IsDisplay(const DisplayObject* display)
{
    return display != nullptr && display == displayObject;
}

// What every drawing operation checks first, in this order: a fault injected
// into it, a lost surface, a surface that is locked or lent to GDI.
int32_t CheckUsable(Op op, bool lost, const Surface* first, const Surface* second = nullptr)
{
    if (Faulted(op)) {
        return DDERR_GENERIC;
    }
    if (lost) {
        return DDERR_SURFACELOST;
    }
    if (Busy(first) || (second != nullptr && Busy(second))) {
        return DDERR_SURFACEBUSY;
    }
    return DD_OK;
}

int32_t CreatePrimary(DisplayObject* display, const SurfaceDesc& desc, Surface** surface)
{
    if (Faulted(Op::CreatePrimary)) {
        return DDERR_GENERIC;
    }
    const uint32_t chain = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    if ((desc.flags & DDSD_BACKBUFFERCOUNT) == 0 || (desc.caps & chain) != chain ||
        desc.backBufferCount != 1) {
        return DDERR_INVALIDPARAMS;  // one back buffer is all the layer makes
    }
    if (!display->exclusive || !display->modeSet) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (primarySurface != nullptr) {
        return DDERR_GENERIC;
    }
    Surface* front = NewSurface(SurfaceKind::Primary, display->modeWidth, display->modeHeight, chain);
    Surface* back = front == nullptr
                        ? nullptr
                        : NewSurface(SurfaceKind::BackBuffer, display->modeWidth, display->modeHeight,
                                     DDSCAPS_BACKBUFFER | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
    if (back == nullptr) {
        if (front != nullptr) {
            FreeSurface(front);
        }
        return DDERR_OUTOFMEMORY;
    }
    front->partner = back;
    back->partner = front;
    primarySurface = front;
    *surface = front;
    return DD_OK;
}

int32_t CreateOffscreen(const SurfaceDesc& desc, Surface** surface)
{
    const bool systemMemory = (desc.caps & DDSCAPS_SYSTEMMEMORY) != 0;
    if (Faulted(systemMemory ? Op::CreateSystemSurface : Op::CreateVideoSurface)) {
        return systemMemory ? DDERR_OUTOFMEMORY : DDERR_OUTOFVIDEOMEMORY;
    }
    const uint32_t size = DDSD_WIDTH | DDSD_HEIGHT;
    if ((desc.flags & size) != size || desc.width < 1 || desc.height < 1 || desc.width > MAX_SURFACE_SIDE ||
        desc.height > MAX_SURFACE_SIDE) {
        return DDERR_INVALIDPARAMS;
    }
    Surface* made =
        NewSurface(SurfaceKind::Offscreen, desc.width, desc.height, desc.caps | DDSCAPS_OFFSCREENPLAIN);
    if (made == nullptr) {
        return DDERR_OUTOFMEMORY;
    }
    if ((desc.flags & DDSD_CKSRCBLT) != 0) {
        made->hasKey = true;
        made->key = ColourKey{desc.sourceKey.low & COLOUR_BITS, desc.sourceKey.high & COLOUR_BITS};
    }
    *surface = made;
    return DD_OK;
}

// Copies the rows of a rectangle, skipping pixels inside the key range when a
// key is given. Source and destination never overlap here.
void CopyRows(const uint32_t* source, size_t sourcePitch, uint32_t* destination, size_t destinationPitch,
              int32_t width, int32_t height, const ColourKey* key)
{
    const size_t rowPixels = static_cast<size_t>(width);
    if (key == nullptr) {
        for (int32_t row = 0; row < height; ++row) {
            std::memcpy(destination, source, rowPixels * sizeof(uint32_t));
            source += sourcePitch;
            destination += destinationPitch;
        }
        return;
    }
    // A select instead of a branch per pixel, so the compiler can do whole
    // vectors of pixels: keyed pixels keep the destination's value.
    const uint32_t low = key->low;
    const uint32_t high = key->high;
    for (int32_t row = 0; row < height; ++row) {
        for (size_t column = 0; column < rowPixels; ++column) {
            const uint32_t value = source[column] & COLOUR_BITS;
            const bool keyed = value >= low && value <= high;
            destination[column] = keyed ? destination[column] : source[column];
        }
        source += sourcePitch;
        destination += destinationPitch;
    }
}

}  // namespace

int32_t DirectDrawCreateEx(DisplayObject** display)
{
    if (display == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *display = nullptr;
    if (Faulted(Op::DirectDrawCreateEx)) {
        return DDERR_NODISPLAY;
    }
    if (displayObject != nullptr) {
        return DDERR_GENERIC;  // one display object at a time
    }
    if (!ActiveBackend().OpenDisplay()) {
        return DDERR_NODISPLAY;
    }
    displayObject = new DisplayObject{false, false, 0, 0};
    *display = displayObject;
    return DD_OK;
}

int32_t SetCooperativeLevel(DisplayObject* display, WindowHandle window, uint32_t flags)
{
    if (!IsDisplay(display)) {
        return DDERR_INVALIDPARAMS;
    }
    if (Faulted(Op::SetCooperativeLevel)) {
        return DDERR_GENERIC;
    }
    if ((flags & DDSCL_EXCLUSIVE) == 0) {
        display->exclusive = false;
        return DD_OK;
    }
    // Sole use of the screen needs full screen and the window that takes it.
    if ((flags & DDSCL_FULLSCREEN) == 0 || !WindowAlive(window)) {
        return DDERR_INVALIDPARAMS;
    }
    if (!ActiveBackend().TakeScreen()) {
        return DDERR_GENERIC;
    }
    display->exclusive = true;
    return DD_OK;
}

int32_t SetDisplayMode(DisplayObject* display, int32_t width, int32_t height, int32_t bitsPerPixel)
{
    if (!IsDisplay(display)) {
        return DDERR_INVALIDPARAMS;
    }
    if (Faulted(Op::SetDisplayMode)) {
        return DDERR_UNSUPPORTEDMODE;
    }
    if (!display->exclusive) {
        return DDERR_NOEXCLUSIVEMODE;
    }
    if (bitsPerPixel != 32 || width < 1 || height < 1 || width > MAX_SURFACE_SIDE ||
        height > MAX_SURFACE_SIDE) {
        return DDERR_UNSUPPORTEDMODE;
    }
    if (!ActiveBackend().SetMode(width, height)) {
        return DDERR_UNSUPPORTEDMODE;
    }
    display->modeSet = true;
    display->modeWidth = width;
    display->modeHeight = height;
    return DD_OK;
}

int32_t CreateSurface(DisplayObject* display, const SurfaceDesc& desc, Surface** surface)
{
    if (!IsDisplay(display) || surface == nullptr || (desc.flags & DDSD_CAPS) == 0) {
        return DDERR_INVALIDPARAMS;
    }
    *surface = nullptr;
    if ((desc.caps & DDSCAPS_PRIMARYSURFACE) != 0) {
        return CreatePrimary(display, desc, surface);
    }
    return CreateOffscreen(desc, surface);
}

int32_t GetAttachedSurface(Surface* primary, uint32_t caps, Surface** attached)
{
    if (primary == nullptr || attached == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *attached = nullptr;
    if (Faulted(Op::GetAttachedSurface)) {
        return DDERR_NOTFOUND;
    }
    if (primary->kind != SurfaceKind::Primary || (caps & DDSCAPS_BACKBUFFER) == 0) {
        return DDERR_NOTFOUND;
    }
    *attached = primary->partner;
    return DD_OK;
}

int32_t Blt(Surface* destination, const Rect* dstRect, uint32_t flags, uint32_t fillColour)
{
    if (destination == nullptr || (flags & DDBLT_COLORFILL) == 0) {
        return DDERR_INVALIDPARAMS;  // colour fills are the only Blt there is
    }
    if (const int32_t status = CheckUsable(Op::Blt, Lost(destination), destination); status != DD_OK) {
        return status;
    }
    const Rect rect = dstRect == nullptr ? Whole(destination) : *dstRect;
    if (!Fits(rect, destination)) {
        return DDERR_INVALIDRECT;
    }
    const size_t width = static_cast<size_t>(rect.right - rect.left);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        std::fill_n(PixelAt(destination, rect.left, y), width, fillColour);
    }
    return DD_OK;
}

int32_t BltFast(Surface* destination, int32_t x, int32_t y, Surface* source, const Rect* srcRect,
                uint32_t flags)
{
    if (destination == nullptr || source == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (const int32_t status =
            CheckUsable(Op::BltFast, Lost(destination) || Lost(source), destination, source);
        status != DD_OK) {
        return status;
    }
    const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0;
    if (keyed && !source->hasKey) {
        return DDERR_NOCOLORKEY;
    }
    const Rect from = srcRect == nullptr ? Whole(source) : *srcRect;
    if (!Fits(from, source)) {
        return DDERR_INVALIDRECT;
    }
    const int32_t width = from.right - from.left;
    const int32_t height = from.bottom - from.top;
    // Never clipped: the whole rectangle lands inside the destination or nothing is copied.
    const int64_t right = static_cast<int64_t>(x) + width;
    const int64_t bottom = static_cast<int64_t>(y) + height;
    if (x < 0 || y < 0 || right > destination->width || bottom > destination->height) {
        return DDERR_INVALIDRECT;
    }
    const ColourKey* key = keyed ? &source->key : nullptr;
    const size_t destinationPitch = static_cast<size_t>(destination->pitchPixels);
    if (source != destination) {
        CopyRows(PixelAt(source, from.left, from.top), static_cast<size_t>(source->pitchPixels),
                 PixelAt(destination, x, y), destinationPitch, width, height, key);
        return DD_OK;
    }
    // Within one surface the rectangles may overlap: take the source aside first.
    const size_t rowPixels = static_cast<size_t>(width);
    std::vector<uint32_t> copy(rowPixels * static_cast<size_t>(height));
    CopyRows(PixelAt(source, from.left, from.top), static_cast<size_t>(source->pitchPixels), copy.data(),
             rowPixels, width, height, nullptr);
    CopyRows(copy.data(), rowPixels, PixelAt(destination, x, y), destinationPitch, width, height, key);
    return DD_OK;
}

int32_t Lock(Surface* surface, uint32_t /*flags*/, void** firstPixel, int32_t* pitch)
{
    if (surface == nullptr || firstPixel == nullptr || pitch == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (const int32_t status = CheckUsable(Op::Lock, Lost(surface), surface); status != DD_OK) {
        return status;
    }
    surface->locked = true;
    *firstPixel = surface->memory.get();
    *pitch = surface->pitchPixels * 4;
    return DD_OK;
}

int32_t Unlock(Surface* surface)
{
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (Faulted(Op::Unlock)) {
        return DDERR_GENERIC;
    }
    if (!surface->locked) {
        return DDERR_NOTLOCKED;
    }
    surface->locked = false;
    return DD_OK;
}

int32_t GetDC(Surface* surface, DeviceContextHandle* context)
{
    if (surface == nullptr || context == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    *context = nullptr;
    if (const int32_t status = CheckUsable(Op::GetDC, Lost(surface), surface); status != DD_OK) {
        return status;
    }
    // A surface lent to GDI is busy: no flip swaps its memory until it is given back.
    surface->context = new DeviceContext{
        ContextKind::Surface, nullptr, surface,
        PixelView{surface->memory.get(), surface->pitchPixels, surface->width, surface->height}};
    *context = surface->context;
    return DD_OK;
}

int32_t ReleaseDC(Surface* surface, DeviceContextHandle context)
{
    if (surface == nullptr || context == nullptr || surface->context != context) {
        return DDERR_INVALIDPARAMS;
    }
    delete context;
    surface->context = nullptr;
    return DD_OK;
}

int32_t GetSurfaceDesc(Surface* surface, SurfaceDesc* desc)
{
    if (surface == nullptr || desc == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (Faulted(Op::GetSurfaceDesc)) {
        return DDERR_GENERIC;
    }
    *desc = SurfaceDesc{};
    desc->flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH;
    desc->width = surface->width;
    desc->height = surface->height;
    desc->pitch = surface->pitchPixels * 4;
    desc->caps = surface->caps;
    if (surface->kind == SurfaceKind::Primary) {
        desc->flags |= DDSD_BACKBUFFERCOUNT;
        desc->backBufferCount = 1;
    }
    if (surface->hasKey) {
        desc->flags |= DDSD_CKSRCBLT;
        desc->sourceKey = surface->key;
    }
    return DD_OK;
}

int32_t IsLost(Surface* surface)
{
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    return Lost(surface) ? DDERR_SURFACELOST : DD_OK;
}

int32_t Restore(Surface* surface)
{
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    if (Faulted(Op::Restore)) {
        return DDERR_GENERIC;
    }
    if (!Lost(surface)) {
        return DD_OK;
    }
    if (displayObject == nullptr || !ActiveBackend().RestoreScreen()) {
        return DDERR_SURFACELOST;
    }
    SetPrimaryLostState(false);  // the memory is back; what it holds is the caller's to redraw
    return DD_OK;
}

int32_t Flip(Surface* primary, Surface* target, uint32_t /*flags*/)
{
    if (primary == nullptr || primary->kind != SurfaceKind::Primary ||
        (target != nullptr && target != primary->partner)) {
        return DDERR_INVALIDPARAMS;
    }
    Surface* back = primary->partner;
    if (const int32_t status =
            CheckUsable(Op::Flip, displayObject == nullptr || PrimaryLostState(), primary, back);
        status != DD_OK) {
        return status;
    }
    std::swap(primary->memory, back->memory);
    if (!ActiveBackend().Present(primary->memory.get(), primary->pitchPixels, primary->width,
                                 primary->height)) {
        // The picture did not reach the screen: the next frame finds the primary
        // lost and restores the screen.
        SetPrimaryLostState(true);
    }
    return DD_OK;
}

int32_t Release(Surface* surface)
{
    if (surface == nullptr) {
        return DDERR_INVALIDPARAMS;
    }
    switch (surface->kind) {
    case SurfaceKind::BackBuffer:
        return DD_OK;  // it goes with its primary
    case SurfaceKind::Primary:
        if (primarySurface == surface) {
            primarySurface = nullptr;
        }
        FreeSurface(surface->partner);
        FreeSurface(surface);
        return DD_OK;
    case SurfaceKind::Offscreen:
        FreeSurface(surface);
        return DD_OK;
    }
    return DDERR_INVALIDPARAMS;
}

int32_t Release(DisplayObject* display)
{
    if (!IsDisplay(display)) {
        return DDERR_INVALIDPARAMS;
    }
    LogCall("Release(display)");
    ActiveBackend().CloseDisplay();
    delete displayObject;
    displayObject = nullptr;
    SetPrimaryLostState(false);
    return DD_OK;
}

void ResetDisplayState()
{
    // A primary an earlier test left behind is forgotten, not freed: its
    // holder may still release it.
    delete displayObject;
    displayObject = nullptr;
    primarySurface = nullptr;
    SetPrimaryLostState(false);
}

int LiveSurfaces()
{
    return liveSurfaces;
}

bool DisplayObjectExists()
{
    return displayObject != nullptr;
}
