// GDI: bitmaps from memory and from BMP resources (24-bit, 8-bit and 4-bit,
// bottom-up and top-down, resized nearest-neighbour), memory contexts, and
// copies into surfaces.
#include "platform/gdi.h"
#include "platform/resources.h"
#include "tests/platform/platform_support.h"

using support::MakeBmp;
using support::MakeOffscreen;
using support::ReadPixels;
using testbackend::Op;

namespace {

// These tests build bitmaps from memory or from BMP resources, pass them through memory contexts
// and compare the pixels that reach a surface with expected lists. The fixture opens a screen for
// each test, whose display object makes the offscreen target surfaces. The usual path is a bitmap
// selected into a memory context, a copy into the context that GetDC lends for a surface,
// ReleaseDC, and only then ReadPixels. Clean-up has an order too: the memory context goes before
// the bitmap selected into it. Failing calls are judged by their null or false result, and for
// copies also by a black target.
class GdiTest : public ::testing::Test {
protected:
    // The reset comes first, so that the window, display object and flipping pair are made on the
    // reset backend. OpenScreen checks its steps with EXPECT, so a failed step is reported but the
    // test body still runs.
    void SetUp() override
    {
        testbackend::Reset();
        screen = support::OpenScreen();
    }
    // GoogleTest runs this even when an ASSERT has ended the test early. CloseScreen skips null
    // members and covers only what OpenScreen made; a test gives back its own bitmaps, contexts
    // and offscreen surfaces.
    void TearDown() override { support::CloseScreen(screen); }

    // The bitmap copied 1:1 into a fresh surface of its size, read back.
    std::vector<uint32_t> Pixels(BitmapHandle bitmap)
    {
        // The size is asked of the bitmap itself, so the surface fits it exactly and nothing is
        // clipped or scaled on the way.
        BitmapInfo info{};
        EXPECT_TRUE(GetObjectA(bitmap, &info));
        Surface* surface = MakeOffscreen(screen.display, info.width, info.height);
        DeviceContextHandle memory = CreateCompatibleDC(nullptr);
        SelectObject(memory, bitmap);
        DeviceContextHandle target = nullptr;
        EXPECT_EQ(GetDC(surface, &target), DD_OK);
        EXPECT_TRUE(BitBlt(target, 0, 0, info.width, info.height, memory, 0, 0, SRCCOPY));
        // The surface's context is given back before ReadPixels locks the surface. Deleting the
        // memory context as well leaves the bitmap unselected, so the caller's DeleteObject can
        // succeed.
        EXPECT_EQ(ReleaseDC(surface, target), DD_OK);
        EXPECT_TRUE(DeleteDC(memory));
        std::vector<uint32_t> pixels = ReadPixels(surface);
        Release(surface);
        return pixels;
    }

    support::Screen screen;
};

// 16 colours or fewer, none black, laid out so that each row and column differs.
std::vector<uint32_t> Picture(int32_t width, int32_t height)
{
    // Nine colours fit the 16 palette entries of a 4-bit BMP. As none is 0, a copied pixel can't
    // be mistaken for a black one that was left alone.
    static const uint32_t colours[] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFF00, 0x00123456,
                                       0x00FEDCBA, 0x00010203, 0x00808080, 0x00C0FFEE};
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // A step right moves one colour on and a step down two, so swapped rows or columns
            // show up. For 3 x 2 the indices are 0 1 2 over 2 3 4.
            pixels.push_back(colours[static_cast<size_t>(x + 2 * y) % 9]);
        }
    }
    return pixels;
}

TEST_F(GdiTest, BitmapResourcesLoadAtTheirOwnSizeInEveryFormat)
{
    struct Case {
        const char* name;
        int bitsPerPixel;
        bool topDown;
        int32_t width;
        int32_t height;
    };
    // The widths exercise row padding to four bytes: 3 pixels at 24 bits are 9 bytes stored as 12,
    // 5 pixels at 4 bits are 3 bytes stored as 4, and 170 pixels at 4 bits are 85 bytes stored as
    // 88.
    const Case cases[] = {
        {"24-bit bottom-up, rows padded", 24, false, 3, 2},
        {"24-bit top-down", 24, true, 5, 3},
        {"8-bit bottom-up", 8, false, 5, 2},
        {"4-bit bottom-up, odd width", 4, false, 5, 3},
        {"4-bit top-down", 4, true, 6, 2},
        {"4-bit frame counter strip size", 4, false, 170, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> picture = Picture(c.width, c.height);
        testbackend::OverrideResource("PICTURE", RT_BITMAP,
                                      MakeBmp(c.width, c.height, c.bitsPerPixel, c.topDown, picture));
        BitmapHandle bitmap = LoadImageA(GetModuleHandleA(nullptr), "PICTURE", IMAGE_BITMAP, c.width,
                                         c.height, LR_CREATEDIBSECTION);
        ASSERT_NE(bitmap, nullptr);
        BitmapInfo info{};
        ASSERT_TRUE(GetObjectA(bitmap, &info));
        EXPECT_EQ(info.width, c.width);
        EXPECT_EQ(info.height, c.height);
        // Picture lists rows top down whatever the file's row order, so one comparison catches a
        // flipped picture, a wrong palette lookup and swapped colour channels alike.
        EXPECT_EQ(Pixels(bitmap), picture);
        EXPECT_TRUE(DeleteObject(bitmap));
    }
}

TEST_F(GdiTest, BitmapResourcesOfAnotherSizeAreResizedNearestNeighbour)
{
    // 3 x 2 source: columns a b c over rows 0 and 1.
    const std::vector<uint32_t> picture = Picture(3, 2);
    auto at = [&](int32_t x, int32_t y) { return picture[static_cast<size_t>(y * 3 + x)]; };
    struct Case {
        const char* name;
        int bitsPerPixel;
        int32_t width;
        int32_t height;
        std::vector<uint32_t> expected;
    };
    // The source column is c * 3 / width and the source row r * 2 / height, rounded down. Four
    // columns take 0, 0, 1, 2 and two columns take 0, 1; a single row takes source row 0.
    const Case cases[] = {
        {"doubled, 24-bit", 24, 6, 4, {at(0, 0), at(0, 0), at(1, 0), at(1, 0), at(2, 0), at(2, 0),
                                       at(0, 0), at(0, 0), at(1, 0), at(1, 0), at(2, 0), at(2, 0),
                                       at(0, 1), at(0, 1), at(1, 1), at(1, 1), at(2, 1), at(2, 1),
                                       at(0, 1), at(0, 1), at(1, 1), at(1, 1), at(2, 1), at(2, 1)}},
        {"halved across, 4-bit", 4, 2, 2, {at(0, 0), at(1, 0), at(0, 1), at(1, 1)}},
        {"one row of four, 24-bit", 24, 4, 1, {at(0, 0), at(0, 0), at(1, 0), at(2, 0)}},
    };
    testbackend::OverrideResource("PICTURE", RT_BITMAP, {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbackend::OverrideResource("PICTURE", RT_BITMAP, MakeBmp(3, 2, c.bitsPerPixel, false, picture));
        BitmapHandle bitmap =
            LoadImageA(nullptr, "PICTURE", IMAGE_BITMAP, c.width, c.height, LR_CREATEDIBSECTION);
        ASSERT_NE(bitmap, nullptr);
        EXPECT_EQ(Pixels(bitmap), c.expected);
        DeleteObject(bitmap);
    }
}

TEST_F(GdiTest, BrokenOrUnsupportedBitmapResourcesDoNotLoad)
{
    // The file that the cases damage is 78 bytes long: 54 of headers without a palette, then two
    // rows of 12 bytes. It is 4 x 2, the size asked for below, so size plays no part in the
    // refusals made from it.
    const std::vector<uint8_t> good = MakeBmp(4, 2, 24, false, Picture(4, 2));
    // Each call changes one byte in a fresh copy, so the cases don't affect each other.
    auto patched = [&](size_t at, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[at] = value;
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Numbers are stored low byte first. Clearing byte 18 turns width 4 into 0, since its upper
    // bytes are 0 already, and 0x7F in byte 13 is the top byte of the pixel offset, which moves it
    // far beyond the 78 bytes.
    const Case cases[] = {
        {"empty", {}},
        {"not a BMP", patched(0, 'X')},
        {"pixel rows cut short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"header cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"16 bits per pixel", patched(28, 16)},
        {"compressed", patched(30, 1)},
        {"zero width", patched(18, 0)},
        {"pixels said to start past the end", patched(13, 0x7F)},
        {"palette larger than the bits allow",
         [] {
             std::vector<uint8_t> bytes = MakeBmp(2, 1, 4, false, {0x00FF0000, 0x0000FF00});
             // Byte 46 starts the palette's entry count; 17 is one more than 4-bit indices can
             // reach.
             bytes[46] = 17;
             return bytes;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbackend::OverrideResource("PICTURE", RT_BITMAP, c.bytes);
        EXPECT_EQ(LoadImageA(nullptr, "PICTURE", IMAGE_BITMAP, 4, 2, LR_CREATEDIBSECTION), nullptr);
    }
    EXPECT_EQ(LoadImageA(nullptr, "NO_SUCH_PICTURE", IMAGE_BITMAP, 4, 2, LR_CREATEDIBSECTION), nullptr);
    testbackend::OverrideResource("PICTURE", RT_RCDATA, good);
    EXPECT_EQ(LoadImageA(nullptr, "PICTURE", IMAGE_BITMAP, 4, 2, LR_CREATEDIBSECTION), nullptr)
        << "a resource of another type";
}

TEST_F(GdiTest, TheCompiledInBitmapsLoadAtTheirSurfacesSizes)
{
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
    };
    // The sizes are those of the pictures, which the names don't always give: BLASE_30X30 is 31
    // wide.
    const Case cases[] = {{"FONT", 826, 26},       {"BLASE_30X30", 31, 30}, {"BLASE_25X25", 26, 25},
                          {"BLASE_20X21", 21, 21}, {"BLASE_14X14", 15, 14}, {"C_CODE", 310, 17},
                          {"C_GRAFIK", 358, 17},   {"C_MUSIC", 371, 17},    {"FPS", 170, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Width and height 0 without LR_DEFAULTSIZE ask for the resource's own size, so no
        // resizing hides a wrong one.
        BitmapHandle own = LoadImageA(nullptr, c.name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
        ASSERT_NE(own, nullptr);
        BitmapInfo info{};
        ASSERT_TRUE(GetObjectA(own, &info));
        EXPECT_EQ(info.width, c.width) << "the picture's own size";
        EXPECT_EQ(info.height, c.height);
        DeleteObject(own);
    }
}

TEST_F(GdiTest, AMemoryBitmapStretchesOverASurfaceAsTheJpegPicturesDo)
{
    const std::vector<uint32_t> picture = Picture(2, 2);
    BitmapHandle bitmap = CreateBitmap(2, 2, 1, 32, picture.data());
    ASSERT_NE(bitmap, nullptr);
    Surface* surface = MakeOffscreen(screen.display, 4, 3);
    DeviceContextHandle memory = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(memory, bitmap), nullptr) << "nothing was selected before";
    DeviceContextHandle target = nullptr;
    ASSERT_EQ(GetDC(surface, &target), DD_OK);
    // Columns 0 to 3 take source columns 0, 0, 1, 1 and rows 0 to 2 take source rows 0, 0, 1, so
    // the upper source row appears twice and the lower one once.
    ASSERT_TRUE(StretchBlt(target, 0, 0, 4, 3, memory, 0, 0, 2, 2, SRCCOPY));
    ASSERT_EQ(ReleaseDC(surface, target), DD_OK);
    // Column c takes source column c * 2 / 4, row r source row r * 2 / 3.
    const uint32_t a = picture[0], b = picture[1], c = picture[2], d = picture[3];
    EXPECT_EQ(ReadPixels(surface), (std::vector<uint32_t>{a, a, b, b, a, a, b, b, c, c, d, d}));

    // Deleting a selected bitmap has to fail and leave it intact, because the same handle must
    // still be deletable once the context is gone.
    EXPECT_FALSE(DeleteObject(bitmap)) << "still selected into the memory context";
    EXPECT_TRUE(DeleteDC(memory));
    EXPECT_TRUE(DeleteObject(bitmap));
    Release(surface);
}

TEST_F(GdiTest, CopiesNeedASourceInsideItsBitmapAndAreClippedToTheirTarget)
{
    const std::vector<uint32_t> picture = Picture(3, 3);
    BitmapHandle bitmap = CreateBitmap(3, 3, 1, 32, picture.data());
    DeviceContextHandle memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    Surface* surface = MakeOffscreen(screen.display, 2, 2);
    // Black is the background that the final comparison relies on, as Picture has no black.
    ASSERT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, 0), DD_OK);
    DeviceContextHandle target = nullptr;
    ASSERT_EQ(GetDC(surface, &target), DD_OK);

    // Columns 2 and 3 are asked for, but the bitmap ends at column 2. A source outside its bitmap
    // refuses the whole copy, whereas the target is clipped.
    EXPECT_FALSE(StretchBlt(target, 0, 0, 2, 2, memory, 2, 0, 2, 2, SRCCOPY)) << "source past the right edge";
    EXPECT_FALSE(BitBlt(target, 0, 0, 2, 2, memory, 0, -1, SRCCOPY)) << "source above the bitmap";
    EXPECT_FALSE(BitBlt(target, 0, 0, 2, 2, memory, 0, 0, 0x00EE0086)) << "only plain copies";
    EXPECT_FALSE(BitBlt(target, 0, 0, 2, 2, nullptr, 0, 0, SRCCOPY));
    DeviceContextHandle empty = CreateCompatibleDC(nullptr);
    EXPECT_FALSE(BitBlt(target, 0, 0, 2, 2, empty, 0, 0, SRCCOPY)) << "a context without a bitmap";
    DeleteDC(empty);

    // A 3 x 3 copy at (1, 1) lands only on pixel (1, 1), from source (0, 0);
    // one at (-1, -1) only on pixel (0, 0), from source (1, 1).
    ASSERT_TRUE(BitBlt(target, 1, 1, 3, 3, memory, 0, 0, SRCCOPY));
    ASSERT_TRUE(BitBlt(target, -1, -1, 2, 2, memory, 0, 0, SRCCOPY));
    ASSERT_EQ(ReleaseDC(surface, target), DD_OK);
    // The two zeros also show that the refused copies, each aimed at the whole surface, wrote
    // nothing there.
    EXPECT_EQ(ReadPixels(surface), (std::vector<uint32_t>{picture[4], 0, 0, picture[0]}));
    DeleteDC(memory);
    DeleteObject(bitmap);
    Release(surface);
}

TEST_F(GdiTest, InjectedFailuresOfTheGdiSteps)
{
    const std::vector<uint32_t> picture = Picture(2, 2);
    testbackend::OverrideResource("PICTURE", RT_BITMAP, MakeBmp(2, 2, 24, false, picture));
    // A count of 0 makes the very next call of that operation fail. The arguments are valid ones,
    // so the null result comes from the injection.
    testbackend::FailAfter(Op::CreateBitmap, 0);
    EXPECT_EQ(CreateBitmap(2, 2, 1, 32, picture.data()), nullptr);
    testbackend::FailAfter(Op::LoadImage, 0);
    EXPECT_EQ(LoadImageA(nullptr, "PICTURE", IMAGE_BITMAP, 2, 2, 0), nullptr);
    testbackend::FailAfter(Op::CreateCompatibleDC, 0);
    EXPECT_EQ(CreateCompatibleDC(nullptr), nullptr);

    BitmapHandle bitmap = CreateBitmap(2, 2, 1, 32, picture.data());
    DeviceContextHandle memory = CreateCompatibleDC(nullptr);
    SelectObject(memory, bitmap);
    Surface* surface = MakeOffscreen(screen.display, 2, 2);
    ASSERT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, 0), DD_OK);
    DeviceContextHandle target = nullptr;
    ASSERT_EQ(GetDC(surface, &target), DD_OK);
    testbackend::FailAfter(Op::StretchBlt, 0);
    EXPECT_FALSE(StretchBlt(target, 0, 0, 2, 2, memory, 0, 0, 2, 2, SRCCOPY));
    testbackend::FailAfter(Op::BitBlt, 0);
    EXPECT_FALSE(BitBlt(target, 0, 0, 2, 2, memory, 0, 0, SRCCOPY));
    ReleaseDC(surface, target);
    // Four zeros mean that neither failed copy moved a pixel, since the source bitmap has no
    // black.
    EXPECT_EQ(ReadPixels(surface), std::vector<uint32_t>(4, 0));
    DeleteDC(memory);
    DeleteObject(bitmap);
    Release(surface);
}

}  // namespace
