// The copy of composed frames into screen surfaces of other pitches and
// pixel layouts, against the plain reference and against values worked out
// by hand.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pixel_copy.h"

namespace {

// The tests copy a small frame into byte buffers laid out like screen surfaces and compare the
// bytes. Frame supplies pixels with marked slack after each row, and the layouts tell where red,
// green and blue go. CopyPixels is held against CopyPixelsPlainly for whole frames and against
// hand-worked bytes for single pixels. CopyPixelsToRgba is held against the plain copy with its
// fourth bytes set to 0xFF.
constexpr int32_t WIDTH = 7;
constexpr int32_t HEIGHT = 3;
// Source pitches count pixels, while the target pitches passed to CopyPixels count bytes.
constexpr int32_t SOURCE_PITCH = WIDTH + 5;  // pixels
constexpr uint8_t UNTOUCHED = 0xA5;

std::vector<uint32_t> Frame()
{
    // The slack keeps this marker, so a copy that reads past a row's end or steps by WIDTH brings
    // in wrong pixels.
    std::vector<uint32_t> pixels(static_cast<size_t>(SOURCE_PITCH) * HEIGHT, 0xDEADBEEFu);
    const uint32_t values[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0x123456, 0x80C040};
    for (int32_t y = 0; y < HEIGHT; ++y) {
        for (int32_t x = 0; x < WIDTH; ++x) {
            // Each row starts one value later and is changed by its number, so rows differ: row 1
            // begins with 0xFFFFFF ^ 0x010101 = 0xFEFEFE.
            pixels[static_cast<size_t>(y * SOURCE_PITCH + x)] =
                values[(x + y) % 7] ^ static_cast<uint32_t>(y * 0x010101);
        }
    }
    return pixels;
}

struct Layout {
    const char* name;
    PixelLayout layout;
};

const Layout LAYOUTS[] = {
    {"the layer's own", NATIVE_LAYOUT},
    {"32-bit BGRX", {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u}},
    {"24-bit RGB", {24, 0xFF0000u, 0x00FF00u, 0x0000FFu}},
    {"16-bit 565", {16, 0xF800u, 0x07E0u, 0x001Fu}},
    {"16-bit 555", {16, 0x7C00u, 0x03E0u, 0x001Fu}},
    {"32-bit with 10-bit channels", {32, 0x3FF00000u, 0x000FFC00u, 0x000003FFu}},
};

}  // namespace

TEST(PixelCopy, EveryLayoutMatchesThePlainCopyAndKeepsToItsRows)
{
    const std::vector<uint32_t> frame = Frame();
    for (const Layout& l : LAYOUTS) {
        SCOPED_TRACE(l.name);
        const int32_t bytes = static_cast<int32_t>(l.layout.bitsPerPixel / 8);
        // The odd surplus also puts rows at uneven addresses: at 16 bits the pitch is 14 + 9 = 23,
        // so row 1 starts at byte 23.
        const int32_t pitch = WIDTH * bytes + 9;  // bytes beyond each row stay as they are
        std::vector<uint8_t> fast(static_cast<size_t>(pitch) * HEIGHT, UNTOUCHED);
        std::vector<uint8_t> plain(fast);
        CopyPixels(frame.data(), SOURCE_PITCH, WIDTH, HEIGHT, fast.data(), pitch, l.layout);
        CopyPixelsPlainly(frame.data(), SOURCE_PITCH, WIDTH, HEIGHT, plain.data(), pitch, l.layout);
        EXPECT_EQ(fast, plain);
        for (int32_t y = 0; y < HEIGHT; ++y) {
            for (int32_t x = WIDTH * bytes; x < pitch; ++x) {
                // Comparing the two buffers alone would miss an overrun that both copies share.
                EXPECT_EQ(fast[static_cast<size_t>(y * pitch + x)], UNTOUCHED)
                    << "row " << y << " byte " << x;
            }
        }
    }
}

TEST(PixelCopy, PixelsAsTheScreenHoldsThem)
{
    struct Case {
        const char* name;
        PixelLayout layout;
        uint32_t pixel;
        std::vector<uint8_t> bytes;
    };
    // Bytes are in memory order, lowest first. For 565, 2 << 11 | 13 << 5 | 10 is 0x11AA, stored
    // as AA 11; for 10 bits, 0x3FF << 20 | 0x202 << 10 is 0x3FF80800.
    const Case cases[] = {
        {"native", NATIVE_LAYOUT, 0x123456, {0x56, 0x34, 0x12, 0x00}},
        {"BGRX", {32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u}, 0x123456, {0x12, 0x34, 0x56, 0x00}},
        {"24-bit", {24, 0xFF0000u, 0x00FF00u, 0x0000FFu}, 0x123456, {0x56, 0x34, 0x12}},
        // 565: red 0x12 >> 3 = 2, green 0x34 >> 2 = 13, blue 0x56 >> 3 = 10.
        {"565", {16, 0xF800u, 0x07E0u, 0x001Fu}, 0x123456, {0xAA, 0x11}},
        {"565 white", {16, 0xF800u, 0x07E0u, 0x001Fu}, 0xFFFFFF, {0xFF, 0xFF}},
        // 10 bits: 0xFF repeated is 0x3FF, 0x80 becomes 0x202.
        {"10-bit", {32, 0x3FF00000u, 0x000FFC00u, 0x000003FFu}, 0xFF8000, {0x00, 0x08, 0xF8, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> target(c.bytes.size(), UNTOUCHED);
        CopyPixels(&c.pixel, 1, 1, 1, target.data(), static_cast<int32_t>(target.size()), c.layout);
        EXPECT_EQ(target, c.bytes);
    }
}

TEST(PixelCopy, TheCanvasCopyIsThePlainRgbCopyWithAnOpaqueAlpha)
{
    const std::vector<uint32_t> frame = Frame();
    constexpr PixelLayout RGB_IN_MEMORY{32, 0x000000FFu, 0x0000FF00u, 0x00FF0000u};
    std::vector<uint8_t> plain(static_cast<size_t>(WIDTH) * HEIGHT * 4, UNTOUCHED);
    CopyPixelsPlainly(frame.data(), SOURCE_PITCH, WIDTH, HEIGHT, plain.data(), WIDTH * 4, RGB_IN_MEMORY);
    // The plain copy leaves 0 in the byte that no mask covers, so the opaque alpha is put in by
    // hand.
    for (size_t i = 3; i < plain.size(); i += 4) {
        plain[i] = 0xFF;
    }
    // The canvas has no pitch, its rows follow each other directly; the one extra element catches
    // a write past the end.
    std::vector<uint32_t> canvas(static_cast<size_t>(WIDTH) * HEIGHT + 1, 0xDEADBEEFu);
    CopyPixelsToRgba(frame.data(), SOURCE_PITCH, WIDTH, HEIGHT, canvas.data());
    std::vector<uint8_t> bytes(plain.size());
    std::memcpy(bytes.data(), canvas.data(), bytes.size());
    EXPECT_EQ(bytes, plain);
    EXPECT_EQ(canvas.back(), 0xDEADBEEFu) << "nothing past the last pixel";
    const uint32_t pixel = 0x123456;
    uint32_t one = 0;
    CopyPixelsToRgba(&pixel, 1, 1, 1, &one);
    uint8_t held[4];
    std::memcpy(held, &one, sizeof held);
    EXPECT_EQ(std::vector<uint8_t>(held, held + 4), (std::vector<uint8_t>{0x12, 0x34, 0x56, 0xFF}));
}
