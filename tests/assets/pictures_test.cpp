// The embedded pictures: each has the size and format the surfaces are made for, and the
// layouts the frame relies on (see-through black, font cells, counter strip, caption colours).
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/bmp.h"
#include "tests/assets/resource_bytes.h"

namespace {

using asset_test::ResourceBytes;
using asset_test::ResourceType;
using asset_test::S32;
using asset_test::U16;
using asset_test::U32;

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool IsBlack() const { return r == 0 && g == 0 && b == 0; }
    int Max() const { return std::max({r, g, b}); }
    bool operator==(const Rgb&) const = default;
};

// A decoded picture, rows top to bottom.
struct Picture {
    std::string error;  // empty when decoding worked
    int width = 0;
    int height = 0;
    int bits = 0;              // BMP bits per pixel; 0 for JPEG
    int components = 0;        // JPEG components; 0 for BMP
    bool baseline = false;     // JPEG: SOF0 frame, not progressive
    bool jfif = false;         // JPEG: JFIF APP0 right after SOI
    std::vector<Rgb> palette;  // BMP palettes
    std::vector<Rgb> pixels;

    Rgb At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

Picture Fail(std::string why)
{
    Picture p;
    p.error = std::move(why);
    return p;
}

// Windows bitmap: BITMAPFILEHEADER, BITMAPINFOHEADER, palette, bottom-up rows padded to 4 bytes.
// The headers are checked here; the pixels come from the program's own decoder.
Picture ReadBmp(std::span<const uint8_t> b)
{
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M')
        return Fail("not a BMP");
    Picture p;
    const uint32_t offset = U32(b, 10);
    if (U32(b, 14) != 40)
        return Fail("info header is not BITMAPINFOHEADER");
    p.width = S32(b, 18);
    const int32_t height = S32(b, 22);
    if (height <= 0)
        return Fail("rows are not stored bottom-up");
    p.height = height;
    if (U16(b, 26) != 1)
        return Fail("planes is not 1");
    p.bits = U16(b, 28);
    if (U32(b, 30) != 0)
        return Fail("compressed");
    if (p.bits != 24 && p.bits != 4)
        return Fail("bit depth " + std::to_string(p.bits));
    if (p.width <= 0)
        return Fail("width");
    if (p.bits == 4) {
        uint32_t colours = U32(b, 46);
        if (colours == 0)
            colours = 16;
        if (colours != 16)
            return Fail("palette of " + std::to_string(colours) + " colours");
        if (54 + 4 * colours > offset)
            return Fail("palette overlaps the pixels");
        for (uint32_t i = 0; i < colours; ++i) {
            const size_t at = 54 + 4 * i;
            p.palette.push_back({b[at + 2], b[at + 1], b[at]});
        }
    }
    // The pixels as the program's decoder gives them to the surfaces.
    DecodedBitmap decoded{};
    if (!DecodeBmp(b.data(), b.size(), &decoded))
        return Fail("the program's decoder refuses it");
    for (const uint32_t px : decoded.pixels) {
        p.pixels.push_back(
            {static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px)});
    }
    return p;
}

// The frame type from the markers before the scan: SOF0 is baseline, SOF2 progressive.
void ReadJpegMarkers(std::span<const uint8_t> b, Picture& p)
{
    if (b.size() < 20 || b[0] != 0xFF || b[1] != 0xD8)
        return;
    p.jfif = b[2] == 0xFF && b[3] == 0xE0 && std::equal(b.begin() + 6, b.begin() + 11, "JFIF");
    size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const uint8_t marker = b[at + 1];
        const size_t length = static_cast<size_t>((b[at + 2] << 8) | b[at + 3]);
        if (marker == 0xDA)
            break;  // start of scan
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            p.baseline = marker == 0xC0;
        }
        at += 2 + length;
    }
}

struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void OnJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

// Decodes the whole picture as the program does (default parameters, RGB scanlines).
// libjpeg reports an error by a long jump back here; what the jump must find
// intact lives in the caller's frame, and no local of this one changes.
bool DecodeScanlines(jpeg_decompress_struct& info, JpegErrorTrap& trap, std::FILE* file, Picture& p,
                     std::vector<uint8_t>& row)
{
    if (setjmp(trap.jump) != 0)
        return false;
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    p.components = info.num_components;
    jpeg_start_decompress(&info);
    p.width = static_cast<int>(info.output_width);
    p.height = static_cast<int>(info.output_height);
    if (info.output_components != 3) {
        // Not RGB scanlines: the component check reports it, no pixels are read.
        jpeg_abort_decompress(&info);
        return true;
    }
    row.resize(static_cast<size_t>(p.width) * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        for (size_t x = 0; x < static_cast<size_t>(p.width); ++x) {
            p.pixels.push_back({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
        }
    }
    jpeg_finish_decompress(&info);
    return true;
}

Picture DecodeJpeg(std::span<const uint8_t> b)
{
    Picture p;
    ReadJpegMarkers(b, p);
    std::FILE* file = fmemopen(const_cast<uint8_t*>(b.data()), b.size(), "rb");
    if (file == nullptr)
        return Fail("fmemopen");
    jpeg_decompress_struct info{};
    JpegErrorTrap trap{};
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = OnJpegError;
    std::vector<uint8_t> row;
    const bool decoded = DecodeScanlines(info, trap, file, p, row);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return decoded ? p : Fail("libjpeg rejected the data");
}

enum class Format {
    Jpeg,
    Bmp24,
    Bmp4
};

struct PictureCase {
    const char* name;
    Format format;
    int width;
    int height;
};

constexpr std::array<PictureCase, 12> kPictures = {{
    {"LOGO", Format::Jpeg, 640, 177},
    {"RAHMEN_LINKS", Format::Jpeg, 34, 183},
    {"RAHMEN_RECHTS", Format::Jpeg, 36, 183},
    {"FONT", Format::Bmp24, 826, 26},
    {"BLASE_30X30", Format::Bmp24, 31, 30},
    {"BLASE_25X25", Format::Bmp24, 26, 25},
    {"BLASE_20X21", Format::Bmp24, 21, 21},
    {"BLASE_14X14", Format::Bmp24, 15, 14},
    {"C_CODE", Format::Bmp24, 310, 17},
    {"C_GRAFIK", Format::Bmp24, 358, 17},
    {"C_MUSIC", Format::Bmp24, 371, 17},
    {"FPS", Format::Bmp4, 170, 8},
}};

Picture Load(const char* name)
{
    const auto bytes = ResourceBytes(name);
    if (bytes.empty())
        return Fail("no resource");
    return ResourceType(name) == "JPEG" ? DecodeJpeg(bytes) : ReadBmp(bytes);
}

TEST(Pictures, EachHasItsSizeAndFormat)
{
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        const Picture p = Load(c.name);
        ASSERT_EQ(p.error, "");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_EQ(p.pixels.size(), static_cast<size_t>(c.width * c.height));
        switch (c.format) {
        case Format::Jpeg:
            EXPECT_EQ(ResourceType(c.name), "JPEG");
            EXPECT_TRUE(p.jfif);
            EXPECT_TRUE(p.baseline);
            EXPECT_EQ(p.components, 3);
            break;
        case Format::Bmp24:
            EXPECT_EQ(ResourceType(c.name), "BITMAP");
            EXPECT_EQ(p.bits, 24);
            break;
        case Format::Bmp4:
            EXPECT_EQ(ResourceType(c.name), "BITMAP");
            EXPECT_EQ(p.bits, 4);
            EXPECT_EQ(p.palette.size(), 16u);
            break;
        }
    }
}

TEST(Pictures, TheTableHoldsNoOtherPicture)
{
    for (uint32_t i = 0; i < embeddedResourceCount; ++i) {
        const std::string name = embeddedResources[i].name;
        SCOPED_TRACE(name);
        const bool known =
            name == "MUSIC" || std::any_of(kPictures.begin(), kPictures.end(),
                                           [&](const PictureCase& c) { return name == c.name; });
        EXPECT_TRUE(known);
    }
}

TEST(Logo, StandsOnADarkButNotBlackBackground)
{
    const Picture logo = Load("LOGO");
    ASSERT_EQ(logo.error, "");
    const auto nearBlack =
        std::count_if(logo.pixels.begin(), logo.pixels.end(), [](const Rgb& px) { return px.Max() < 16; });
    EXPECT_LT(nearBlack, static_cast<long>(logo.pixels.size() / 100));
}

// The bubbles are blended wherever a pixel is not 0: anything else must be clearly bright,
// or it darkens the logo into a halo.
TEST(Bubbles, SeeThroughBlackAroundAndNoDarkFringe)
{
    for (const char* name : {"BLASE_30X30", "BLASE_25X25", "BLASE_20X21", "BLASE_14X14"}) {
        SCOPED_TRACE(name);
        const Picture p = Load(name);
        ASSERT_EQ(p.error, "");
        EXPECT_TRUE(p.At(0, 0).IsBlack());
        EXPECT_TRUE(p.At(p.width - 1, 0).IsBlack());
        EXPECT_TRUE(p.At(0, p.height - 1).IsBlack());
        EXPECT_TRUE(p.At(p.width - 1, p.height - 1).IsBlack());
        int shown = 0;
        int highlight = 0;
        for (const Rgb& px : p.pixels) {
            if (px.IsBlack())
                continue;
            ++shown;
            EXPECT_GE(px.Max(), 64) << int(px.r) << "," << int(px.g) << "," << int(px.b);
            if (px.r >= 230 && px.g >= 230 && px.b >= 230)
                ++highlight;
        }
        EXPECT_GT(shown, p.width * p.height / 2);  // round, filling most of its square
        EXPECT_GT(highlight, 0);
    }
}

constexpr int kCellWidth = 14;
constexpr int kCellHeight = 26;

bool CellBlank(const Picture& font, int code)
{
    const int left = (code - 32) * kCellWidth;
    for (int y = 0; y < kCellHeight; ++y) {
        for (int x = left; x < left + kCellWidth; ++x) {
            if (!font.At(x, y).IsBlack())
                return false;
        }
    }
    return true;
}

TEST(Font, OnlyTheNamedCellsAreBlank)
{
    const Picture font = Load("FONT");
    ASSERT_EQ(font.error, "");
    const std::set<char> blank = {' ', '"', '\'', '(', ')', '*', '+', '/', '='};
    for (int code = 32; code <= 90; ++code) {
        SCOPED_TRACE(std::string("cell of '") + static_cast<char>(code) + "'");
        EXPECT_EQ(CellBlank(font, code), blank.count(static_cast<char>(code)) == 1);
    }
}

// Glyph pixels never reach a cell's first or last column or row, so no glyph runs into its
// neighbour, and the background is exactly 0 (FONTBUF's colour key), not a near-black.
TEST(Font, GlyphsStayInsideTheirCellsOnPureBlack)
{
    const Picture font = Load("FONT");
    ASSERT_EQ(font.error, "");
    for (int code = 32; code <= 90; ++code) {
        SCOPED_TRACE(std::string("cell of '") + static_cast<char>(code) + "'");
        const int left = (code - 32) * kCellWidth;
        for (int y = 0; y < kCellHeight; ++y) {
            EXPECT_TRUE(font.At(left, y).IsBlack()) << "row " << y;
            EXPECT_TRUE(font.At(left + kCellWidth - 1, y).IsBlack()) << "row " << y;
        }
        for (int x = left; x < left + kCellWidth; ++x) {
            EXPECT_TRUE(font.At(x, 0).IsBlack());
            EXPECT_TRUE(font.At(x, kCellHeight - 1).IsBlack());
            for (int y = 0; y < kCellHeight; ++y) {
                const Rgb px = font.At(x, y);
                if (!px.IsBlack()) {
                    EXPECT_GE(px.Max(), 10) << "near-black at " << x << "," << y;
                }
            }
        }
    }
}

bool ColumnsBlank(const Picture& p, int from, int to)
{
    for (int y = 0; y < p.height; ++y) {
        for (int x = from; x <= to; ++x) {
            if (!p.At(x, y).IsBlack())
                return false;
        }
    }
    return true;
}

std::vector<Rgb> Columns(const Picture& p, int from, int to)
{
    std::vector<Rgb> out;
    for (int y = 0; y < p.height; ++y) {
        for (int x = from; x <= to; ++x)
            out.push_back(p.At(x, y));
    }
    return out;
}

// Label in columns 0-39, three empty digit slots in 40-69, digit d in 70+10d..79+10d.
TEST(FpsStrip, LabelEmptySlotsAndTenDistinctDigitsOnBlack)
{
    const Picture fps = Load("FPS");
    ASSERT_EQ(fps.error, "");
    EXPECT_TRUE(fps.palette[0].IsBlack());
    EXPECT_TRUE(fps.At(0, 0).IsBlack());
    EXPECT_FALSE(ColumnsBlank(fps, 0, 39));
    EXPECT_TRUE(ColumnsBlank(fps, 40, 69));
    std::set<std::vector<uint8_t>> shapes;
    for (int d = 0; d < 10; ++d) {
        SCOPED_TRACE("digit " + std::to_string(d));
        EXPECT_FALSE(ColumnsBlank(fps, 70 + 10 * d, 79 + 10 * d));
        std::vector<uint8_t> shape;
        for (const Rgb& px : Columns(fps, 70 + 10 * d, 79 + 10 * d))
            shape.push_back(px.IsBlack() ? 0 : 1);
        shapes.insert(shape);
    }
    EXPECT_EQ(shapes.size(), 10u);
}

// Caption row k lands on CREDITS row 3 + k; its background carries that row's colour, so
// the caption's edges vanish into the bar.
constexpr std::array<Rgb, 17> kCreditsRows3To19 = {{
    {43, 53, 73},
    {56, 68, 90},
    {69, 83, 107},
    {83, 99, 124},
    {94, 111, 138},
    {105, 124, 152},
    {116, 137, 166},
    {127, 149, 180},
    {138, 162, 194},
    {149, 175, 209},
    {138, 162, 194},
    {127, 149, 180},
    {116, 137, 166},
    {105, 124, 152},
    {94, 111, 138},
    {83, 99, 124},
    {69, 83, 107},
}};

struct CaptionCase {
    const char* name;
    int column;  // where the frame copies it into CREDITS
};

constexpr std::array<CaptionCase, 3> kCaptions = {{{"C_CODE", 165}, {"C_GRAFIK", 141}, {"C_MUSIC", 134}}};

TEST(Captions, OpaqueOnTheBarColoursWithLegibleText)
{
    for (const CaptionCase& c : kCaptions) {
        SCOPED_TRACE(c.name);
        const Picture p = Load(c.name);
        ASSERT_EQ(p.error, "");
        int text = 0;
        for (int y = 0; y < p.height; ++y) {
            EXPECT_EQ(p.At(0, y), kCreditsRows3To19[static_cast<size_t>(y)]) << "row " << y;
            EXPECT_EQ(p.At(p.width - 1, y), kCreditsRows3To19[static_cast<size_t>(y)]) << "row " << y;
            for (int x = 0; x < p.width; ++x) {
                EXPECT_FALSE(p.At(x, y).IsBlack());
                if (!(p.At(x, y) == kCreditsRows3To19[static_cast<size_t>(y)]))
                    ++text;
            }
        }
        EXPECT_GT(text, 200);
    }
}

TEST(Captions, EachCoversTheOnesBeforeIt)
{
    for (size_t i = 1; i < kCaptions.size(); ++i) {
        SCOPED_TRACE(kCaptions[i].name);
        const Picture later = Load(kCaptions[i].name);
        const Picture earlier = Load(kCaptions[i - 1].name);
        EXPECT_LE(kCaptions[i].column, kCaptions[i - 1].column);
        EXPECT_GE(kCaptions[i].column + later.width, kCaptions[i - 1].column + earlier.width);
        EXPECT_EQ(later.height, earlier.height);
    }
}

}  // namespace
