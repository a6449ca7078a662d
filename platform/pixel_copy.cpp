// The copy of composed frames into a screen surface: rows copied whole where
// the layout is the layer's own, else each pixel packed through the masks.
#include "platform/pixel_copy.h"

#include <cstddef>
#include <cstring>

namespace {

// Copies frames of 0x00RRGGBB pixels into memory with its own pitch and layout. CopyPixels chooses
// the way: whole rows for the native layout, otherwise CopyPixelsPlainly, which turns each mask
// into a Channel once and then packs pixel by pixel. CopyPixelsToRgba stands apart, with a fixed
// output format. Sizes are not checked, so the caller must provide room for height rows at the
// target's pitch.
struct Channel {
    int shift;
    int bits;
};

// Counts the zeros below the mask and then its ones: 0xF800 gives shift 11 and 5 bits. The ones
// must be adjacent, as counting stops at the first gap.
Channel Shape(uint32_t mask)
{
    Channel channel{0, 0};
    // Without this a mask of 0 would keep the first loop running for ever.
    if (mask == 0) {
        return channel;
    }
    while ((mask & 1u) == 0) {
        mask >>= 1;
        ++channel.shift;
    }
    while ((mask & 1u) != 0) {
        mask >>= 1;
        ++channel.bits;
    }
    return channel;
}

// An 8-bit value in a channel of the given width: its top bits, or repeated.
uint32_t Scale(uint32_t value, int bits)
{
    // Five bits take 255 to 31. A width of 0 shifts the whole value out, so a channel without a
    // mask adds nothing.
    if (bits <= 8) {
        return value >> (8 - bits);
    }
    // Repeating the byte keeps full brightness full: for 10 bits, 0xFF becomes 0xFFFF and then
    // 0x3FF, where a plain shift would stop at 0x3FC.
    uint32_t wide = 0;
    int filled = 0;
    while (filled < bits) {
        wide = (wide << 8) | value;
        filled += 8;
    }
    return wide >> (filled - bits);
}

uint32_t Pack(uint32_t pixel, const Channel& red, const Channel& green, const Channel& blue)
{
    // With 5, 6 and 5 bits at shifts 11, 5 and 0, 0x00FF8000 packs to 0xF800 | 0x0400 = 0xFC00.
    return (Scale((pixel >> 16) & 0xFFu, red.bits) << red.shift) |
           (Scale((pixel >> 8) & 0xFFu, green.bits) << green.shift) |
           (Scale(pixel & 0xFFu, blue.bits) << blue.shift);
}

bool IsNative(const PixelLayout& layout)
{
    return layout.bitsPerPixel == NATIVE_LAYOUT.bitsPerPixel && layout.redMask == NATIVE_LAYOUT.redMask &&
           layout.greenMask == NATIVE_LAYOUT.greenMask && layout.blueMask == NATIVE_LAYOUT.blueMask;
}

}  // namespace

void CopyPixelsPlainly(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                       uint8_t* target, int32_t targetPitchBytes, const PixelLayout& layout)
{
    const Channel red = Shape(layout.redMask);
    const Channel green = Shape(layout.greenMask);
    const Channel blue = Shape(layout.blueMask);
    const size_t bytes = layout.bitsPerPixel / 8;
    for (int32_t y = 0; y < height; ++y) {
        // The row offset is computed in ptrdiff_t, so it is not limited to 32 bits on a 64-bit
        // system.
        const uint32_t* from = source + static_cast<ptrdiff_t>(y) * sourcePitchPixels;
        uint8_t* to = target + static_cast<ptrdiff_t>(y) * targetPitchBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t value = Pack(from[x], red, green, blue);
            for (size_t b = 0; b < bytes; ++b) {
                // Writing single bytes, lowest first, suits pixels of 2, 3 or 4 bytes and does not
                // touch the one after.
                to[static_cast<size_t>(x) * bytes + b] = static_cast<uint8_t>((value >> (8 * b)) & 0xFFu);
            }
        }
    }
}

void CopyPixels(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                uint8_t* target, int32_t targetPitchBytes, const PixelLayout& layout)
{
    if (!IsNative(layout)) {
        CopyPixelsPlainly(source, sourcePitchPixels, width, height, target, targetPitchBytes, layout);
        return;
    }
    // The layer's own layout, little-endian in memory: whole rows at a time.
    for (int32_t y = 0; y < height; ++y) {
        // Only the pixels are copied; padding at the end of a target row keeps its contents.
        std::memcpy(target + static_cast<ptrdiff_t>(y) * targetPitchBytes,
                    source + static_cast<ptrdiff_t>(y) * sourcePitchPixels, static_cast<size_t>(width) * 4u);
    }
}

void CopyPixelsToRgba(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                      uint32_t* target)
{
    // Little-endian words 0xFFBBGGRR: red and blue change places, green stays.
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* from = source + static_cast<ptrdiff_t>(y) * sourcePitchPixels;
        // Target rows are packed, width pixels apart.
        uint32_t* to = target + static_cast<ptrdiff_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel = from[x];
            // For example, 0x00112233 becomes 0xFF332211, with the top byte set to opaque.
            to[x] = 0xFF000000u | ((pixel & 0xFFu) << 16) | (pixel & 0xFF00u) | ((pixel >> 16) & 0xFFu);
        }
    }
}
