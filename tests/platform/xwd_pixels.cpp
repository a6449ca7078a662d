// Reads an XWD screen dump (as `xwd -root` writes it) and prints the colour of
// each asked-for pixel as "x y RRGGBB", so a script can compare exact values.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr size_t HEADER_FIELDS = 25;
// Entries are only stepped over to reach the pixels, so just their size matters here.
constexpr size_t COLOUR_ENTRY_BYTES = 12;

// Positions of the header's 32-bit fields.
enum Field {
    FIELD_HEADER_SIZE = 0, FIELD_WIDTH = 4, FIELD_HEIGHT = 5, FIELD_BYTE_ORDER = 7, FIELD_BITS_PER_PIXEL = 11,
    FIELD_BYTES_PER_LINE = 12, FIELD_RED_MASK = 14, FIELD_GREEN_MASK = 15, FIELD_BLUE_MASK = 16,
    FIELD_COLOUR_COUNT = 19,
};

// Built by shifts, so the result is the same whatever the host's byte order; p must have four
// readable bytes.
uint32_t BigEndian32(const uint8_t* p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The 8-bit value of a channel under its mask.
uint32_t Channel(uint32_t pixel, uint32_t mask)
{
    // An empty mask has no set bit for the loop below to stop at.
    if (mask == 0) {
        return 0;
    }
    uint32_t shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    const uint32_t bits = mask >> shift;
    const uint32_t value = (pixel & mask) >> shift;
    // Other widths are scaled to 0-255, rounding down: under a 10-bit mask, 512 gives 512 * 255 /
    // 1023 = 127.
    return bits == 0xFF ? value : value * 255u / bits;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's name and the dump make two, so whole x y pairs keep argc even: 4 for one
    // pixel.
    if (argc < 4 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: %s dump.xwd x y [x y ...]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> dump((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened reads as empty and ends here too.
    if (dump.size() < HEADER_FIELDS * 4) {
        std::fprintf(stderr, "%s: not an XWD dump\n", argv[1]);
        return 2;
    }
    uint32_t header[HEADER_FIELDS];
    for (size_t i = 0; i < HEADER_FIELDS; ++i) {
        header[i] = BigEndian32(dump.data() + i * 4);
    }
    const uint32_t bytesPerPixel = header[FIELD_BITS_PER_PIXEL] / 8;
    // The pixels follow the header, at its own stated size, and the colour entries: 107 + 256 * 12
    // = 3179.
    const size_t pixels = header[FIELD_HEADER_SIZE] + static_cast<size_t>(header[FIELD_COLOUR_COUNT]) * COLOUR_ENTRY_BYTES;
    if (bytesPerPixel < 3 || bytesPerPixel > 4 ||
        pixels + static_cast<size_t>(header[FIELD_BYTES_PER_LINE]) * header[FIELD_HEIGHT] > dump.size()) {
        std::fprintf(stderr, "%s: unsupported or short dump (%u bits per pixel)\n", argv[1], header[FIELD_BITS_PER_PIXEL]);
        return 2;
    }
    // Pixels are printed as they are reached, so those before a bad pair are already out when it
    // ends with 2.
    for (int i = 2; i + 1 < argc; i += 2) {
        const long x = std::strtol(argv[i], nullptr, 10);
        const long y = std::strtol(argv[i + 1], nullptr, 10);
        if (x < 0 || y < 0 || x >= static_cast<long>(header[FIELD_WIDTH]) ||
            y >= static_cast<long>(header[FIELD_HEIGHT])) {
            std::fprintf(stderr, "pixel %ld %ld is off the screen\n", x, y);
            return 2;
        }
        // Rows are stepped by the header's bytes per line, since they may be padded beyond width *
        // bytesPerPixel.
        const uint8_t* p = dump.data() + pixels + static_cast<size_t>(y) * header[FIELD_BYTES_PER_LINE] +
                           static_cast<size_t>(x) * bytesPerPixel;
        uint32_t value = 0;
        for (uint32_t b = 0; b < bytesPerPixel; ++b) {
            const uint32_t byte = p[b];
            // Order 0 puts the lowest byte first: 33 22 11 becomes 0x112233, and 0x332211 under
            // any other order.
            value |= header[FIELD_BYTE_ORDER] == 0 ? byte << (8 * b) : byte << (8 * (bytesPerPixel - 1 - b));
        }
        std::printf("%ld %ld %02X%02X%02X\n", x, y, Channel(value, header[FIELD_RED_MASK]),
                    Channel(value, header[FIELD_GREEN_MASK]), Channel(value, header[FIELD_BLUE_MASK]));
    }
    return 0;
}
