// GDI bitmaps and device contexts over plain memory: 32-bit bitmaps, bitmap
// resources decoded and resized nearest-neighbour, memory contexts, and copies
// into the surfaces' contexts.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "platform/backend_interface.h"
#include "platform/bmp.h"
#include "platform/faults.h"
#include "platform/gdi.h"
#include "platform/gdi_internal.h"
#include "platform/resources.h"

using Op = PlatformOp;

namespace {

// Keeps pixels in bitmaps and lets contexts merely point at them. ContextPixels reduces either
// kind of context to a PixelView, so StretchBlt and BitBlt share one path through
// CopyBetweenContexts to StretchPixels, which LoadImageA also uses for resizing. SelectObject and
// DeleteDC keep each bitmap's selection count in step, and DeleteObject relies on it: a bitmap can
// go only after the contexts holding it have been deleted or given another.
constexpr int64_t MAX_BITMAP_PIXELS = int64_t{1} << 26;

// The product is taken in 64 bits, since 65536 x 65536 does not fit in 32. A bitmap of 8192 x 8192
// is exactly at the limit and passes; one more column is refused.
bool SaneSize(int32_t width, int32_t height)
{
    return width > 0 && height > 0 && static_cast<int64_t>(width) * height <= MAX_BITMAP_PIXELS;
}

// Nearest-neighbour: destination column c of n takes source column c * m / n.
std::vector<size_t> NearestIndices(int32_t sourceStart, int32_t sourceCount, int32_t count)
{
    std::vector<size_t> indices(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Multiplying before dividing keeps the fraction: 4 source columns from 10 on, spread over
        // 6, give 10, 10, 11, 12, 12, 13. As i stays below count, the result stays below
        // sourceStart + sourceCount.
        indices[static_cast<size_t>(i)] =
            static_cast<size_t>(sourceStart + static_cast<int64_t>(i) * sourceCount / count);
    }
    return indices;
}

// Copies the source rectangle stretched over the destination rectangle. The
// source rectangle must lie inside its pixels; the destination is clipped to
// its pixels, as GDI clips drawing to its target.
bool StretchPixels(const PixelView& to, int32_t x, int32_t y, int32_t width, int32_t height,
                   const PixelView& from, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                   int32_t sourceHeight)
{
    // Negative sizes do not mirror here, they fail. This also keeps a count of 0 away from
    // NearestIndices, which divides by it.
    if (width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0) {
        return false;
    }
    // Summed in 64 bits, so a start and a size near the 32-bit limit cannot wrap round and pass.
    if (sourceX < 0 || sourceY < 0 || static_cast<int64_t>(sourceX) + sourceWidth > from.width ||
        static_cast<int64_t>(sourceY) + sourceHeight > from.height) {
        return false;
    }
    // Built for the full, unclipped size, so clipping hides part of the picture without changing
    // its scale.
    const std::vector<size_t> columns = NearestIndices(sourceX, sourceWidth, width);
    const std::vector<size_t> rows = NearestIndices(sourceY, sourceHeight, height);
    // Clipping narrows the range of columns and rows to visit. With x = -3, width 10 and a target
    // 5 wide, columns 3 to 7 are drawn, onto target columns 0 to 4. A rectangle wholly outside
    // leaves an empty range, and the call still succeeds.
    const int64_t firstColumn = x < 0 ? -static_cast<int64_t>(x) : 0;
    const int64_t endColumn = std::min<int64_t>(width, static_cast<int64_t>(to.width) - x);
    const int64_t firstRow = y < 0 ? -static_cast<int64_t>(y) : 0;
    const int64_t endRow = std::min<int64_t>(height, static_cast<int64_t>(to.height) - y);
    const size_t toPitch = static_cast<size_t>(to.pitchPixels);
    const size_t fromPitch = static_cast<size_t>(from.pitchPixels);
    for (int64_t row = firstRow; row < endRow; ++row) {
        uint32_t* target = to.first + static_cast<size_t>(y + row) * toPitch;
        const uint32_t* source = from.first + rows[static_cast<size_t>(row)] * fromPitch;
        for (int64_t column = firstColumn; column < endColumn; ++column) {
            target[static_cast<size_t>(x + column)] = source[columns[static_cast<size_t>(column)]];
        }
    }
    return true;
}

// The view points into the bitmap's own vector, so it holds only until that vector is resized or
// the bitmap deleted. Rows lie width pixels apart, without padding.
PixelView BitmapPixels(Bitmap* bitmap)
{
    return PixelView{bitmap->pixels.data(), bitmap->width, bitmap->width, bitmap->height};
}

// StretchBlt and BitBlt: a plain copy between two contexts that have pixels.
bool CopyBetweenContexts(Op op, DeviceContextHandle destination, int32_t x, int32_t y, int32_t width,
                         int32_t height, DeviceContextHandle source, int32_t sourceX, int32_t sourceY,
                         int32_t sourceWidth, int32_t sourceHeight, uint32_t rasterOperation)
{
    if (Faulted(op)) {
        return false;
    }
    PixelView to{};
    PixelView from{};
    // Plain copying is the one raster operation supported. A memory context with no bitmap
    // selected fails here too.
    if (rasterOperation != SRCCOPY || !ContextPixels(destination, &to) || !ContextPixels(source, &from)) {
        return false;
    }
    return StretchPixels(to, x, y, width, height, from, sourceX, sourceY, sourceWidth, sourceHeight);
}

}  // namespace

BitmapHandle CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bitsPerPixel,
                          const void* bits)
{
    if (Faulted(Op::CreateBitmap)) {
        return nullptr;
    }
    // The only format accepted is the one the pixels are stored in, so no conversion is needed
    // below.
    if (planes != 1 || bitsPerPixel != 32 || !SaneSize(width, height)) {
        return nullptr;
    }
    Bitmap* bitmap = new (std::nothrow) Bitmap{width, height, {}, 0};
    if (bitmap == nullptr) {
        return nullptr;
    }
    bitmap->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    // Without bits the bitmap stays all zero, that is black. With them, width x height x 4 bytes
    // are read in one run, so the caller's rows must have no padding.
    if (bits != nullptr) {
        std::memcpy(bitmap->pixels.data(), bits, bitmap->pixels.size() * sizeof(uint32_t));
    }
    return bitmap;
}

BitmapHandle LoadImageA(InstanceHandle /*instance*/, const char* name, uint32_t type, int32_t width,
                        int32_t height, uint32_t /*loadFlags*/)
{
    if (Faulted(Op::LoadImage)) {
        return nullptr;
    }
    if (name == nullptr || type != IMAGE_BITMAP || width < 0 || height < 0) {
        return nullptr;
    }
    // The lookup goes through the active backend; the instance plays no part.
    const ResourceInfo* resource = ActiveBackend().FindNamedResource(name, RT_BITMAP);
    DecodedBitmap decoded{};
    if (resource == nullptr || !DecodeBmp(resource->data, resource->size, &decoded)) {
        return nullptr;
    }
    // A size of 0 keeps the picture's own.
    const int32_t targetWidth = width == 0 ? decoded.width : width;
    // Each side is filled in by itself, so the proportions are not kept: a 640 x 480 picture asked
    // for at 0 x 100 comes out 640 x 100.
    const int32_t targetHeight = height == 0 ? decoded.height : height;
    // Checked after the zeroes are replaced, so a size taken from the file is held to the same
    // limit as a requested one.
    if (!SaneSize(targetWidth, targetHeight)) {
        return nullptr;
    }
    Bitmap* bitmap = new (std::nothrow) Bitmap{targetWidth, targetHeight, {}, 0};
    if (bitmap == nullptr) {
        return nullptr;
    }
    // At equal size the decoded pixels are handed over without a copy.
    if (targetWidth == decoded.width && targetHeight == decoded.height) {
        bitmap->pixels = std::move(decoded.pixels);
        return bitmap;
    }
    bitmap->pixels.resize(static_cast<size_t>(targetWidth) * static_cast<size_t>(targetHeight));
    const PixelView from{decoded.pixels.data(), decoded.width, decoded.width, decoded.height};
    StretchPixels(BitmapPixels(bitmap), 0, 0, targetWidth, targetHeight, from, 0, 0, decoded.width,
                  decoded.height);
    return bitmap;
}

DeviceContextHandle CreateCompatibleDC(DeviceContextHandle /*context*/)
{
    if (Faulted(Op::CreateCompatibleDC)) {
        return nullptr;
    }
    // The new context has no bitmap, and copies to or from it fail until SelectObject gives it
    // one.
    return new (std::nothrow) DeviceContext{ContextKind::Memory, nullptr, nullptr, PixelView{}};
}

// The first successful selection returns null, just as a failure does. Null cannot be selected, so
// a context lets go of its last bitmap only through DeleteDC.
BitmapHandle SelectObject(DeviceContextHandle context, BitmapHandle bitmap)
{
    if (context == nullptr || context->kind != ContextKind::Memory || bitmap == nullptr) {
        return nullptr;
    }
    Bitmap* previous = context->bitmap;
    if (previous != nullptr) {
        --previous->selections;
    }
    // Selecting the bitmap already held lowers and raises its count, which ends unchanged.
    ++bitmap->selections;
    context->bitmap = bitmap;
    return previous;
}

bool GetObjectA(BitmapHandle bitmap, BitmapInfo* info)
{
    if (bitmap == nullptr || info == nullptr) {
        return false;
    }
    *info = BitmapInfo{bitmap->width, bitmap->height, 32};
    return true;
}

bool StretchBlt(DeviceContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
                DeviceContextHandle source, int32_t sourceX, int32_t sourceY, int32_t sourceWidth,
                int32_t sourceHeight, uint32_t rasterOperation)
{
    return CopyBetweenContexts(Op::StretchBlt, destination, x, y, width, height, source, sourceX, sourceY,
                               sourceWidth, sourceHeight, rasterOperation);
}

bool BitBlt(DeviceContextHandle destination, int32_t x, int32_t y, int32_t width, int32_t height,
            DeviceContextHandle source, int32_t sourceX, int32_t sourceY, uint32_t rasterOperation)
{
    // The source size equals the destination size, so the index formula i * n / n gives i and the
    // copy is pixel for pixel.
    return CopyBetweenContexts(Op::BitBlt, destination, x, y, width, height, source, sourceX, sourceY, width,
                               height, rasterOperation);
}

bool DeleteDC(DeviceContextHandle context)
{
    // A surface's context goes back through ReleaseDC.
    if (context == nullptr || context->kind != ContextKind::Memory) {
        return false;
    }
    // The context does not own its bitmap: it only gives up its hold, after which the caller can
    // delete the bitmap.
    if (context->bitmap != nullptr) {
        --context->bitmap->selections;
    }
    delete context;
    return true;
}

bool DeleteObject(BitmapHandle bitmap)
{
    // As in GDI, a bitmap still selected into a context is not deleted.
    if (bitmap == nullptr || bitmap->selections > 0) {
        return false;
    }
    delete bitmap;
    return true;
}

// A memory context's view is worked out at each call and so follows the current selection, while a
// surface context carries its view with it. On failure the caller's view is left as it was.
bool ContextPixels(DeviceContext* context, PixelView* view)
{
    if (context == nullptr) {
        return false;
    }
    if (context->kind == ContextKind::Surface) {
        if (context->surface == nullptr) {
            return false;
        }
        *view = context->pixels;
        return true;
    }
    if (context->bitmap == nullptr) {
        return false;
    }
    *view = BitmapPixels(context->bitmap);
    return true;
}
