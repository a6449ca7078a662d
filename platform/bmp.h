#pragma once
// BMP files as bitmap resources carry them: BITMAPINFOHEADER (or a later
// header of the same start) or BITMAPCOREHEADER, uncompressed, 24 bits per
// pixel or 4 or 8 bits through a palette, rows bottom-up or top-down.
#include <cstddef>
#include <cstdint>
#include <vector>

struct DecodedBitmap {
    int32_t width;
    int32_t height;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top down
};

// False, leaving out untouched, for anything else or for a file too short
// for what its headers promise.
bool DecodeBmp(const uint8_t* bytes, size_t size, DecodedBitmap* out);
