// The BMP decoder behind LoadImageA. Every size is checked against the file
// before anything is allocated or read.
#include "platform/bmp.h"

#include <limits>
#include <utility>

#include "platform/display.h"

namespace {

constexpr size_t FILE_HEADER_BYTES = 14;
constexpr uint32_t CORE_HEADER_BYTES = 12;
constexpr uint32_t INFO_HEADER_BYTES = 40;
constexpr uint32_t BI_RGB = 0;
constexpr int64_t MAX_SIDE = 16384;
// Tighter than the side limit alone, which would allow 2^28 pixels: a picture 16384 wide may have
// at most 4096 rows. At four bytes each, the pixels stay within 256 MiB.
constexpr int64_t MAX_PIXELS = int64_t{1} << 26;

uint16_t Read16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Avoids casting a value that int32_t cannot hold. 0xFFFFFFFE inverts to 1 and gives -1 - 1 = -2;
// 0x80000000 gives the smallest int32_t without overflow.
int32_t ReadSigned32(const uint8_t* p)
{
    const uint32_t value = Read32(p);
    return value <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
               ? static_cast<int32_t>(value)
               : -static_cast<int32_t>(~value) - 1;
}

struct Layout {
    int64_t width;
    int64_t rows;
    bool topDown;
    uint32_t bitsPerPixel;
    size_t paletteOffset;
    size_t paletteEntryBytes;
    uint32_t paletteCount;
};

// Fills layout from either header form and returns true only when the sides, the depth and the
// palette have passed their checks. On false, layout may be partly filled and must not be used.
bool ReadLayout(const uint8_t* bytes, size_t size, Layout* layout)
{
    if (size < FILE_HEADER_BYTES + 4 || bytes[0] != 'B' || bytes[1] != 'M') {
        return false;
    }
    const uint32_t headerBytes = Read32(bytes + 14);
    const uint8_t* header = bytes + FILE_HEADER_BYTES;
    // size is at least 18 here, so the subtraction cannot wrap. The check also covers the fixed
    // header fields read below.
    if (headerBytes < CORE_HEADER_BYTES || headerBytes > size - FILE_HEADER_BYTES) {
        return false;
    }
    uint32_t planes = 0;
    uint32_t compression = BI_RGB;
    uint32_t coloursUsed = 0;
    if (headerBytes == CORE_HEADER_BYTES) {
        layout->width = Read16(header + 4);
        layout->rows = Read16(header + 6);
        layout->topDown = false;
        planes = Read16(header + 8);
        layout->bitsPerPixel = Read16(header + 10);
        layout->paletteEntryBytes = 3;
    } else if (headerBytes >= INFO_HEADER_BYTES) {
        const int32_t height = ReadSigned32(header + 8);
        layout->width = ReadSigned32(header + 4);
        layout->topDown = height < 0;
        // A negative height means the top row is stored first. It is widened before the sign
        // change, because the smallest int32_t has no positive counterpart.
        layout->rows = height < 0 ? -static_cast<int64_t>(height) : height;
        planes = Read16(header + 12);
        layout->bitsPerPixel = Read16(header + 14);
        compression = Read32(header + 16);
        coloursUsed = Read32(header + 32);
        layout->paletteEntryBytes = 4;
    } else {
        return false;
    }
    const uint32_t bits = layout->bitsPerPixel;
    if (planes != 1 || compression != BI_RGB || (bits != 4 && bits != 8 && bits != 24)) {
        return false;
    }
    if (layout->width < 1 || layout->rows < 1 || layout->width > MAX_SIDE || layout->rows > MAX_SIDE ||
        layout->width * layout->rows > MAX_PIXELS) {
        return false;
    }
    layout->paletteOffset = FILE_HEADER_BYTES + headerBytes;
    layout->paletteCount = 0;
    if (bits <= 8) {
        const uint32_t full = 1u << bits;
        // Zero stands for a full palette, 16 entries at 4 bits and 256 at 8. Refusing more than
        // that keeps DecodeBmp inside its table of 256.
        layout->paletteCount = coloursUsed == 0 ? full : coloursUsed;
        if (layout->paletteCount > full) {
            return false;
        }
        if (layout->paletteOffset + layout->paletteCount * layout->paletteEntryBytes > size) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool DecodeBmp(const uint8_t* bytes, size_t size, DecodedBitmap* out)
{
    Layout layout{};
    if (bytes == nullptr || !ReadLayout(bytes, size, &layout)) {
        return false;
    }
    const uint32_t pixelOffset = Read32(bytes + 10);
    // Rows are padded to a multiple of four bytes. Three pixels at 24 bits are 72 bits: (72 + 31)
    // / 32 = 3, times 4 gives 12 bytes for 9 of colour.
    const int64_t rowBytes = (layout.width * layout.bitsPerPixel + 31) / 32 * 4;
    // The offset is tested first, so that size - pixelOffset cannot wrap.
    if (pixelOffset > size || rowBytes * layout.rows > static_cast<int64_t>(size - pixelOffset)) {
        return false;
    }

    // Palette entries are blue, green, red (and one unused byte); indices past
    // the palette read black.
    uint32_t palette[256] = {};
    for (uint32_t i = 0; i < layout.paletteCount; ++i) {
        const uint8_t* entry = bytes + layout.paletteOffset + i * layout.paletteEntryBytes;
        palette[i] = RgbPixel(entry[2], entry[1], entry[0]);
    }

    const size_t width = static_cast<size_t>(layout.width);
    const size_t rows = static_cast<size_t>(layout.rows);
    std::vector<uint32_t> pixels(width * rows);
    for (size_t stored = 0; stored < rows; ++stored) {
        const uint8_t* source = bytes + pixelOffset + stored * static_cast<size_t>(rowBytes);
        // Unless topDown is set, the first stored row is the bottom one: of 10 rows, stored row 0
        // goes to row 9.
        uint32_t* row = pixels.data() + (layout.topDown ? stored : rows - 1 - stored) * width;
        switch (layout.bitsPerPixel) {
        case 24:
            for (size_t x = 0; x < width; ++x, source += 3) {
                row[x] = RgbPixel(source[2], source[1], source[0]);
            }
            break;
        case 8:
            for (size_t x = 0; x < width; ++x) {
                row[x] = palette[source[x]];
            }
            break;
        default:  // 4 bits, the high nibble first
            for (size_t x = 0; x < width; ++x) {
                // Two pixels share a byte; with an odd width the low nibble of the last one is not
                // used.
                const uint8_t pair = source[x / 2];
                row[x] = palette[(x % 2 == 0) ? (pair >> 4) : (pair & 0x0F)];
            }
            break;
        }
    }
    // out is written only here, after the last check, so a failed decode leaves it as it was.
    out->width = static_cast<int32_t>(layout.width);
    out->height = static_cast<int32_t>(layout.rows);
    out->pixels = std::move(pixels);
    return true;
}
