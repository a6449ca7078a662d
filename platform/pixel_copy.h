#pragma once
// Composed frames (32-bit 0x00RRGGBB) copied into a screen surface of another
// pitch and, where the screen's format is not the layer's own, another pixel
// layout: 16, 24 or 32 bits per pixel with channel masks, little-endian.
#include <cstdint>

struct PixelLayout {
    uint32_t bitsPerPixel;  // 16, 24 or 32
    uint32_t redMask;
    uint32_t greenMask;
    uint32_t blueMask;
};

// The layer's own: 32 bits, 0x00RRGGBB.
constexpr PixelLayout NATIVE_LAYOUT{32, 0x00FF0000u, 0x0000FF00u, 0x000000FFu};

// width x height pixels from rows sourcePitchPixels apart into rows
// targetPitchBytes apart. Each channel keeps its top bits where the target's
// is narrower, and is repeated into the low bits where it is wider.
void CopyPixels(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                uint8_t* target, int32_t targetPitchBytes, const PixelLayout& layout);
// The same, one pixel at a time through the masks alone: the reference the
// copy is tested against.
void CopyPixelsPlainly(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                       uint8_t* target, int32_t targetPitchBytes, const PixelLayout& layout);
// The canvas's layout: bytes red, green, blue and an opaque 255, width x
// height pixels packed row after row. A canvas keeps no colour under an alpha
// of 0, so the copy cannot go through a layout's masks.
void CopyPixelsToRgba(const uint32_t* source, int32_t sourcePitchPixels, int32_t width, int32_t height,
                      uint32_t* target);
