// The software surfaces: fills, copies, keys, locks and pitch, flips, loss and
// restore, creation rules and injected failures.
#include <functional>

#include "tests/platform/platform_support.h"

using support::MakeOffscreen;
using support::Numbered;
using support::ReadPixels;
using support::WritePixels;
using testbackend::Op;

namespace {

// The tests draw through Blt, BltFast or Lock and compare whole surfaces with pictures worked out
// separately in plain vectors, so a stray pixel fails as surely as a missing one. The fixture
// gives each test a reset backend and an open screen, and Plain supplies surfaces in a known
// colour on which untouched pixels can be recognised. The tests at the end stand outside the
// fixture because they check the creation steps themselves or need a fresh backend for each case.
// There, injected failures are set up only after the surfaces they must leave unchanged have been
// prepared.
constexpr uint32_t BACKGROUND = 0x00102030;
// Differs from BACKGROUND and, like it, is not black, so neither colour can be mistaken for a
// pixel that the source key skips.
constexpr uint32_t FILL = 0x00A0B0C0;

class SurfacesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the screen opens, so PresentCount starts from zero and tests can
        // expect exact totals.
        testbackend::Reset();
        screen = support::OpenScreen();
    }
    // Only the screen is closed here; offscreen surfaces are released by the test that made them.
    void TearDown() override { support::CloseScreen(screen); }

    // A surface of the size filled with BACKGROUND.
    Surface* Plain(int32_t width, int32_t height, bool key = false)
    {
        // The checks below are EXPECT and not ASSERT because a fatal assertion can only return
        // from a void function, and this one returns the surface.
        Surface* surface = MakeOffscreen(screen.display, width, height, key);
        EXPECT_NE(surface, nullptr);
        // The fill is needed because a new surface does not start out in any colour the tests
        // could rely on.
        EXPECT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, BACKGROUND), DD_OK);
        return surface;
    }

    support::Screen screen;
};

// Expected picture: BACKGROUND with the rectangle (right/bottom exclusive) set to value.
std::vector<uint32_t> WithRect(int32_t width, int32_t height, const Rect& rect, uint32_t value)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height), BACKGROUND);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        for (int32_t x = rect.left; x < rect.right; ++x) {
            // Pixels lie row by row without gaps. In a 7 x 5 picture the rectangle {2, 3, 3, 4}
            // sets the single index 3 * 7 + 2 = 23.
            pixels[static_cast<size_t>(y * width + x)] = value;
        }
    }
    return pixels;
}

TEST_F(SurfacesTest, LockGivesAPitchWiderThanTheRowAndEveryRowThroughIt)
{
    struct Case {
        const char* name;
        int32_t width;
        int32_t height;
    };
    const Case cases[] = {{"one pixel", 1, 1}, {"bubble", 31, 30}, {"font", 826, 26}, {"logo", 640, 177}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* surface = Plain(c.width, c.height);
        void* first = nullptr;
        int32_t pitch = 0;
        ASSERT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
        // The pitch counts bytes and must exceed the row, so code that steps by width * 4 goes
        // wrong visibly. For 31 pixels the row takes 124 bytes, and being a multiple of 4 the
        // pitch is then at least 128.
        EXPECT_GT(pitch, c.width * 4);
        EXPECT_EQ(pitch % 4, 0);
        // The lock ends before the pixels are written, since a locked surface is busy for other
        // calls.
        ASSERT_EQ(Unlock(surface), DD_OK);
        SurfaceDesc desc{};
        ASSERT_EQ(GetSurfaceDesc(surface, &desc), DD_OK);
        EXPECT_EQ(desc.pitch, pitch);
        EXPECT_EQ(desc.width, c.width);
        EXPECT_EQ(desc.height, c.height);

        // Written through the pitch, read back through a copy into another surface.
        const std::vector<uint32_t> picture = Numbered(c.width, c.height);
        WritePixels(surface, picture);
        Surface* copy = Plain(c.width, c.height);
        // A null source rectangle means the whole source, here placed at the top left corner.
        ASSERT_EQ(BltFast(copy, 0, 0, surface, nullptr, DDBLTFAST_WAIT), DD_OK);
        EXPECT_EQ(ReadPixels(copy), picture);
        Release(copy);
        Release(surface);
    }
}

TEST_F(SurfacesTest, ColourFillCoversExactlyTheRightAndBottomExclusiveRectangle)
{
    struct Case {
        const char* name;
        Rect rect;
    };
    // The cases touch the edges on purpose: on the 7 x 5 surface a right edge of 7 and a bottom of
    // 5 are still inside, because both are exclusive.
    const Case cases[] = {
        {"one pixel", {2, 3, 3, 4}},   {"one full row", {0, 1, 7, 2}},  {"one full column", {6, 0, 7, 5}},
        {"inner block", {1, 1, 5, 4}}, {"whole surface", {0, 0, 7, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* surface = Plain(7, 5);
        // The extra edge blending flag must not alter the result: every pixel in the rectangle is
        // expected to be FILL exactly.
        ASSERT_EQ(Blt(surface, &c.rect, DDBLT_COLORFILL | DDBLT_ALPHAEDGEBLEND, FILL), DD_OK);
        EXPECT_EQ(ReadPixels(surface), WithRect(7, 5, c.rect, FILL));
        Release(surface);
    }
}

TEST_F(SurfacesTest, ColourFillWithoutRectangleFillsTheWholeSurface)
{
    Surface* surface = Plain(5, 3);
    ASSERT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, FILL), DD_OK);
    EXPECT_EQ(ReadPixels(surface), std::vector<uint32_t>(15, FILL));
    Release(surface);
}

TEST_F(SurfacesTest, ColourFillOfAMisfitRectangleFailsAndFillsNothing)
{
    struct Case {
        const char* name;
        Rect rect;
    };
    // Rectangles are refused and not clipped. {4, 0, 8, 2} overhangs the width of 7 by one column,
    // yet columns 4 to 6 stay untouched too. A rectangle of no width, such as {2, 2, 2, 3}, is an
    // error and not a fill of nothing.
    const Case cases[] = {
        {"left of the surface", {-1, 0, 3, 2}},
        {"above the surface", {0, -1, 3, 2}},
        {"past the right edge", {4, 0, 8, 2}},
        {"past the bottom edge", {0, 3, 3, 6}},
        {"empty", {2, 2, 2, 3}},
        {"inverted", {3, 1, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* surface = Plain(7, 5);
        EXPECT_EQ(Blt(surface, &c.rect, DDBLT_COLORFILL, FILL), DDERR_INVALIDRECT);
        EXPECT_EQ(ReadPixels(surface), std::vector<uint32_t>(35, BACKGROUND));
        Release(surface);
    }
    Surface* surface = Plain(7, 5);
    // The null rectangle is valid, so it is the missing fill flag that is refused, with a
    // different error.
    EXPECT_EQ(Blt(surface, nullptr, 0, FILL), DDERR_INVALIDPARAMS) << "a Blt that is no colour fill";
    Release(surface);
}

TEST_F(SurfacesTest, BltFastCopiesUnscaledAndSkipsBlackWithTheSourceKey)
{
    // Source 4 x 3 with black pixels in it; a pixel whose top byte is set but
    // whose colour is black is black as well.
    std::vector<uint32_t> source = Numbered(4, 3);
    // Both black pixels lie inside the part copied: index 1 is column 1 of row 0, and index 6 is
    // column 2 of row 1.
    source[1] = 0;
    source[6] = 0xFF000000u;
    // The source has its key in both cases, which shows that the key alone skips nothing; the copy
    // must ask for it with the flag.
    Surface* from = MakeOffscreen(screen.display, 4, 3, true);
    WritePixels(from, source);
    const Rect part{1, 0, 4, 2};  // columns 1-3, rows 0-1

    struct Case {
        const char* name;
        uint32_t flags;
        bool skipsBlack;
    };
    const Case cases[] = {{"without key", DDBLTFAST_WAIT, false},
                          {"with source key", DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* to = Plain(6, 4);
        ASSERT_EQ(BltFast(to, 2, 1, from, &part, c.flags), DD_OK);
        std::vector<uint32_t> expected(24, BACKGROUND);
        for (int32_t y = 0; y < 2; ++y) {
            for (int32_t x = 0; x < 3; ++x) {
                // The + 1 is the left edge of part. For x = 1, y = 1 the source index is 4 + 1 + 1
                // = 6, the second black pixel, and its place in the destination is 2 * 6 + 1 + 2 =
                // 15.
                const uint32_t pixel = source[static_cast<size_t>(y * 4 + x + 1)];
                // Only the lower 24 bits decide what is black. Where the pixel is copied, all 32
                // bits are expected to arrive, the top byte included.
                const bool black = (pixel & 0x00FFFFFFu) == 0;
                if (!(c.skipsBlack && black)) {
                    expected[static_cast<size_t>((y + 1) * 6 + x + 2)] = pixel;
                }
            }
        }
        EXPECT_EQ(ReadPixels(to), expected);
        Release(to);
    }
    Release(from);
}

TEST_F(SurfacesTest, BltFastWithTheKeyFromASurfaceWithoutOneFails)
{
    Surface* from = Plain(2, 2, false);
    Surface* to = Plain(2, 2);
    // Asking for a key that was not set is an error; the call does not fall back to a plain copy.
    EXPECT_EQ(BltFast(to, 0, 0, from, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
    Release(from);
    Release(to);
}

TEST_F(SurfacesTest, BltFastFailsOnEveryMisfitAndCopiesNothing)
{
    // Source 5 x 4, destination 8 x 6.
    struct Case {
        const char* name;
        int32_t x;
        int32_t y;
        std::optional<Rect> sourceRect;  // none: the whole source
    };
    // Each case breaks one limit only, apart from the inverted one. A 2-pixel-wide part at x = 7
    // would end at column 9 of 8, and the whole source at y = 3 would end at row 7 of 6.
    const Case cases[] = {
        {"source rectangle left of the source", 0, 0, Rect{-1, 0, 2, 2}},
        {"source rectangle above the source", 0, 0, Rect{0, -1, 2, 2}},
        {"source rectangle past its right edge", 0, 0, Rect{3, 0, 6, 2}},
        {"source rectangle past its bottom edge", 0, 0, Rect{0, 2, 2, 5}},
        {"empty source rectangle", 0, 0, Rect{2, 1, 2, 3}},
        {"inverted source rectangle", 0, 0, Rect{3, 3, 1, 1}},
        {"destination left of the surface", -1, 0, Rect{0, 0, 2, 2}},
        {"destination above the surface", 0, -1, Rect{0, 0, 2, 2}},
        {"destination past the right edge", 7, 0, Rect{0, 0, 2, 2}},
        {"destination past the bottom edge", 0, 5, Rect{0, 0, 2, 2}},
        {"whole source reaching past the right edge", 4, 0, std::nullopt},
        {"whole source reaching past the bottom edge", 0, 3, std::nullopt},
    };
    // The source carries a key so that the second call below fails for its rectangle and not for a
    // missing key.
    Surface* from = MakeOffscreen(screen.display, 5, 4, true);
    WritePixels(from, Numbered(5, 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* to = Plain(8, 6);
        // Without a rectangle the call gets null, so these cases check that the size of the whole
        // source is measured against the destination.
        const Rect* rect = c.sourceRect.has_value() ? &*c.sourceRect : nullptr;
        EXPECT_EQ(BltFast(to, c.x, c.y, from, rect, DDBLTFAST_WAIT), DDERR_INVALIDRECT);
        EXPECT_EQ(BltFast(to, c.x, c.y, from, rect, DDBLTFAST_WAIT | DDBLTFAST_SRCCOLORKEY),
                  DDERR_INVALIDRECT);
        EXPECT_EQ(ReadPixels(to), std::vector<uint32_t>(48, BACKGROUND));
        Release(to);
    }
    // The same rectangles fit when they touch the edges exactly.
    Surface* to = Plain(8, 6);
    // 3 + 5 = 8 and 2 + 4 = 6, exactly the destination's size. The corner below ends there as
    // well, with 6 + 2 and 4 + 2.
    EXPECT_EQ(BltFast(to, 3, 2, from, nullptr, DDBLTFAST_WAIT), DD_OK);
    const Rect corner{3, 2, 5, 4};
    EXPECT_EQ(BltFast(to, 6, 4, from, &corner, DDBLTFAST_WAIT), DD_OK);
    Release(to);
    Release(from);
}

TEST_F(SurfacesTest, OverlappingCopiesWithinOneSurfaceReadTheSourceAsItWas)
{
    struct Case {
        const char* name;
        Rect source;
        int32_t x;
        int32_t y;
    };
    // No single copying order suits all four. Moving down needs the lower rows first and moving up
    // the upper rows first, while a shift to the right on the same rows must not overwrite pixels
    // of that row that are still to be read.
    const Case cases[] = {
        {"right and down by one", {0, 0, 5, 4}, 1, 1},
        {"left and up by one", {1, 1, 6, 5}, 0, 0},
        {"right by two on the same rows", {0, 1, 4, 3}, 2, 1},
        {"up by one in the same columns", {2, 1, 5, 5}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Surface* surface = Plain(6, 5);
        const std::vector<uint32_t> before = Numbered(6, 5);
        WritePixels(surface, before);
        ASSERT_EQ(BltFast(surface, c.x, c.y, surface, &c.source, DDBLTFAST_WAIT), DD_OK);
        std::vector<uint32_t> expected = before;
        for (int32_t y = c.source.top; y < c.source.bottom; ++y) {
            for (int32_t x = c.source.left; x < c.source.right; ++x) {
                // The expected picture reads from the untouched copy. In the third case source
                // pixel (0, 1), index 6, lands at (2, 1), index 8, whose old value must still
                // reach index 10.
                expected[static_cast<size_t>((c.y + y - c.source.top) * 6 + c.x + x - c.source.left)] =
                    before[static_cast<size_t>(y * 6 + x)];
            }
        }
        EXPECT_EQ(ReadPixels(surface), expected);
        Release(surface);
    }
}

TEST_F(SurfacesTest, ALockedSurfaceOrOneWithItsContextOutIsBusyForEverythingElse)
{
    Surface* surface = Plain(4, 4);
    Surface* other = Plain(4, 4);
    void* first = nullptr;
    int32_t pitch = 0;
    DeviceContextHandle context = nullptr;

    struct Holder {
        const char* name;
        // Taking and giving back are a pair that works on the locals above by reference, so give
        // releases exactly the context that take received.
        std::function<void()> take;
        std::function<void()> give;
    };
    const Holder holders[] = {
        {"locked", [&] { ASSERT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK); },
         [&] { ASSERT_EQ(Unlock(surface), DD_OK); }},
        {"device context out", [&] { ASSERT_EQ(GetDC(surface, &context), DD_OK); },
         [&] { ASSERT_EQ(ReleaseDC(surface, context), DD_OK); }},
    };
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.name);
        holder.take();
        EXPECT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DDERR_SURFACEBUSY);
        // A separate handle, so that the refused call cannot disturb the context that give still
        // has to return.
        DeviceContextHandle second = nullptr;
        EXPECT_EQ(GetDC(surface, &second), DDERR_SURFACEBUSY);
        EXPECT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, FILL), DDERR_SURFACEBUSY);
        // The busy surface is refused both as the destination and, in the next call, as the
        // source, although the other surface is free.
        EXPECT_EQ(BltFast(surface, 0, 0, other, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
        EXPECT_EQ(BltFast(other, 0, 0, surface, nullptr, DDBLTFAST_WAIT), DDERR_SURFACEBUSY);
        holder.give();
        EXPECT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, FILL), DD_OK) << "free again";
    }
    // Both holders have given the surface back, so one more unlock has nothing to end and reports
    // that.
    EXPECT_EQ(Unlock(surface), DDERR_NOTLOCKED);
    ASSERT_EQ(GetDC(surface, &context), DD_OK);
    // The refused release leaves the context out, which is why the next call with the right
    // surface still succeeds.
    EXPECT_EQ(ReleaseDC(other, context), DDERR_INVALIDPARAMS) << "another surface's context";
    EXPECT_EQ(ReleaseDC(surface, context), DD_OK);
    Release(surface);
    Release(other);
}

TEST_F(SurfacesTest, FlipPresentsTheBackBufferAndExchangesTheTwoBuffersMemory)
{
    const uint32_t frames[] = {0x00110000, 0x00002200, 0x00000033};
    // Both buffers start black to match the two histories below, since their contents are
    // otherwise not known.
    ASSERT_EQ(Blt(screen.primary, nullptr, DDBLT_COLORFILL, 0), DD_OK);
    ASSERT_EQ(Blt(screen.back, nullptr, DDBLT_COLORFILL, 0), DD_OK);
    std::vector<uint32_t> drawnTwoFlipsAgo(640 * 480, 0);
    std::vector<uint32_t> drawnOneFlipAgo(640 * 480, 0);
    for (uint32_t colour : frames) {
        SCOPED_TRACE(colour);
        // Before drawing, the back buffer holds the frame of two flips ago.
        EXPECT_EQ(ReadPixels(screen.back), drawnTwoFlipsAgo);
        void* backMemory = nullptr;
        int32_t pitch = 0;
        // The lock only serves to learn the buffer's address and ends at once, because the fills
        // that follow would find a locked surface busy.
        ASSERT_EQ(Lock(screen.back, DDLOCK_WAIT, &backMemory, &pitch), DD_OK);
        ASSERT_EQ(Unlock(screen.back), DD_OK);
        ASSERT_EQ(Blt(screen.back, nullptr, DDBLT_COLORFILL, colour), DD_OK);
        // One white pixel at column 5, row 7 makes the frame more than a flat colour, so a shifted
        // or mirrored picture is noticed. Its index is 7 * 640 + 5 = 4485.
        const Rect mark{5, 7, 6, 8};
        ASSERT_EQ(Blt(screen.back, &mark, DDBLT_COLORFILL, 0x00FFFFFF), DD_OK);

        ASSERT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DD_OK);
        void* frontMemory = nullptr;
        ASSERT_EQ(Lock(screen.primary, DDLOCK_WAIT, &frontMemory, &pitch), DD_OK);
        ASSERT_EQ(Unlock(screen.primary), DD_OK);
        // Equal addresses prove an exchange. A flip that copied the picture would pass the pixel
        // checks below but leave the front at its own address.
        EXPECT_EQ(frontMemory, backMemory) << "the back buffer's memory became the front";

        std::vector<uint32_t> drawn(640 * 480, colour);
        drawn[7 * 640 + 5] = 0x00FFFFFF;
        EXPECT_EQ(testbackend::PresentedFrame(), drawn);
        EXPECT_EQ(ReadPixels(screen.primary), drawn);
        // The older frame has to be moved on before the newer one is replaced. In the third round
        // drawnTwoFlipsAgo is then the first frame, which the exchange has brought back into the
        // back buffer.
        drawnTwoFlipsAgo = drawnOneFlipAgo;
        drawnOneFlipAgo = drawn;
    }
    EXPECT_EQ(testbackend::PresentCount(), 3);
}

TEST_F(SurfacesTest, FlipRefusesABusyBufferAndAnyTargetButItsBackBuffer)
{
    void* first = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(Lock(screen.back, DDLOCK_WAIT, &first, &pitch), DD_OK);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DDERR_SURFACEBUSY);
    ASSERT_EQ(Unlock(screen.back), DD_OK);
    // As large as the screen, so its size cannot be the reason for the refusal.
    Surface* offscreen = Plain(640, 480);
    EXPECT_EQ(Flip(screen.primary, offscreen, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
    EXPECT_EQ(Flip(screen.back, nullptr, DDFLIP_WAIT), DDERR_INVALIDPARAMS);
    // Naming the back buffer means the same as passing null.
    EXPECT_EQ(Flip(screen.primary, screen.back, DDFLIP_WAIT), DD_OK);
    // Of the four flips only the last one reached the screen; the refused ones presented nothing.
    EXPECT_EQ(testbackend::PresentCount(), 1);
    Release(offscreen);
}

TEST_F(SurfacesTest, ALostPrimaryTakesItsBackBufferAlongUntilRestored)
{
    Surface* offscreen = Plain(4, 4);
    // The loss is set on the primary alone, and the back buffer must report it too because the two
    // are lost and restored together.
    testbackend::SetPrimaryLost(true);
    EXPECT_EQ(IsLost(screen.primary), DDERR_SURFACELOST);
    EXPECT_EQ(IsLost(screen.back), DDERR_SURFACELOST);
    EXPECT_EQ(IsLost(offscreen), DD_OK) << "offscreen surfaces are never lost";

    void* first = nullptr;
    int32_t pitch = 0;
    EXPECT_EQ(Blt(screen.back, nullptr, DDBLT_COLORFILL, FILL), DDERR_SURFACELOST);
    EXPECT_EQ(BltFast(screen.back, 0, 0, offscreen, nullptr, DDBLTFAST_WAIT), DDERR_SURFACELOST);
    EXPECT_EQ(Lock(screen.back, DDLOCK_WAIT, &first, &pitch), DDERR_SURFACELOST);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DDERR_SURFACELOST);
    // Drawing offscreen goes on as usual during the loss.
    EXPECT_EQ(Blt(offscreen, nullptr, DDBLT_COLORFILL, FILL), DD_OK);

    // Zero calls are let through first, so the very next Restore fails. The one after it succeeds,
    // as a single failure is the default.
    testbackend::FailAfter(Op::Restore, 0);
    EXPECT_NE(Restore(screen.primary), DD_OK);
    EXPECT_EQ(IsLost(screen.primary), DDERR_SURFACELOST) << "a failed restore leaves it lost";

    EXPECT_EQ(Restore(screen.primary), DD_OK);
    EXPECT_EQ(IsLost(screen.primary), DD_OK);
    EXPECT_EQ(IsLost(screen.back), DD_OK);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DD_OK);
    Release(offscreen);
}

TEST_F(SurfacesTest, AMinimisedWindowLosesThePrimary)
{
    testbackend::PostSize(SIZE_MINIMIZED);
    EXPECT_EQ(IsLost(screen.primary), DDERR_SURFACELOST);
    // Restoring already works while the window is minimised, and the size message that follows
    // does not cause a new loss.
    EXPECT_EQ(Restore(screen.primary), DD_OK);
    testbackend::PostSize(SIZE_RESTORED);
    EXPECT_EQ(IsLost(screen.primary), DD_OK);
}

TEST_F(SurfacesTest, NewSurfacesAreNotBlackUntilDrawn)
{
    // Code that forgets to clear a surface shows it.
    Surface* surface = MakeOffscreen(screen.display, 3, 2);
    for (uint32_t pixel : ReadPixels(surface)) {
        EXPECT_NE(pixel, 0u);
    }
    Release(surface);
}

TEST_F(SurfacesTest, SurfaceDescriptionsReportSizeKeyAndBackBuffer)
{
    Surface* keyed = MakeOffscreen(screen.display, 170, 8, true, DDSCAPS_SYSTEMMEMORY);
    SurfaceDesc desc{};
    ASSERT_EQ(GetSurfaceDesc(keyed, &desc), DD_OK);
    EXPECT_EQ(desc.width, 170);
    EXPECT_EQ(desc.height, 8);
    EXPECT_NE(desc.flags & DDSD_CKSRCBLT, 0u);
    // The key is a range from low to high; with both ends 0 it covers black alone.
    EXPECT_EQ(desc.sourceKey.low, 0u);
    EXPECT_EQ(desc.sourceKey.high, 0u);
    ASSERT_EQ(GetSurfaceDesc(screen.primary, &desc), DD_OK);
    EXPECT_EQ(desc.width, 640);
    EXPECT_EQ(desc.height, 480);
    EXPECT_EQ(desc.backBufferCount, 1u);
    // The description still carries the keyed surface's flags from the call before, so this also
    // checks that the flags are replaced and not merely added to.
    EXPECT_EQ(desc.flags & DDSD_CKSRCBLT, 0u);
    Release(keyed);
}

// The steps are tried out of order on purpose, and each refusal must leave the display able to
// take the right step afterwards. The order that works is cooperative level with a window, then a
// 32-bit mode, then the primary.
TEST(SurfaceCreation, ThePrimaryNeedsSoleUseOfTheScreenAndA32BitMode)
{
    testbackend::Reset();
    WindowHandle window = support::OpenWindow();
    DisplayObject* display = nullptr;
    ASSERT_EQ(DirectDrawCreateEx(&display), DD_OK);
    DisplayObject* second = nullptr;
    EXPECT_NE(DirectDrawCreateEx(&second), DD_OK) << "one display object at a time";

    const SurfaceDesc desc = support::PrimaryDesc();
    Surface* primary = nullptr;
    EXPECT_EQ(CreateSurface(display, desc, &primary), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(SetDisplayMode(display, 640, 480, 32), DDERR_NOEXCLUSIVEMODE);
    // Exclusive use needs a window to belong to, so null is refused before the valid call is made.
    EXPECT_EQ(SetCooperativeLevel(display, nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DDERR_INVALIDPARAMS);
    ASSERT_EQ(SetCooperativeLevel(display, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT),
              DD_OK);
    EXPECT_EQ(SetDisplayMode(display, 640, 480, 16), DDERR_UNSUPPORTEDMODE);
    // The refused 16-bit mode must not count as a mode. The error is the same as without exclusive
    // use, so the code alone does not tell the two causes apart.
    EXPECT_EQ(CreateSurface(display, desc, &primary), DDERR_NOEXCLUSIVEMODE) << "no mode set yet";
    ASSERT_EQ(SetDisplayMode(display, 640, 480, 32), DD_OK);
    ASSERT_EQ(CreateSurface(display, desc, &primary), DD_OK);
    Surface* another = nullptr;
    EXPECT_NE(CreateSurface(display, desc, &another), DD_OK) << "one primary";

    SurfaceDesc empty{};
    // The flags announce a width and a height, but both fields are left at zero.
    empty.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    empty.caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
    Surface* offscreen = nullptr;
    EXPECT_EQ(CreateSurface(display, empty, &offscreen), DDERR_INVALIDPARAMS) << "0 x 0";
    EXPECT_EQ(offscreen, nullptr);

    // The two are the primary and the back buffer created with it; the refused surfaces add
    // nothing.
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 2);
    Surface* back = nullptr;
    ASSERT_EQ(GetAttachedSurface(primary, DDSCAPS_BACKBUFFER, &back), DD_OK);
    // The call reports success but frees nothing, as the unchanged count on the next line shows.
    // Releasing the primary then takes the count from 2 straight to 0.
    EXPECT_EQ(Release(back), DD_OK) << "the back buffer goes with its primary only";
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 2);
    EXPECT_EQ(Release(primary), DD_OK);
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
    EXPECT_EQ(Release(display), DD_OK);
    EXPECT_FALSE(testbackend::DisplayObjectExists());
    EXPECT_EQ(testbackend::CallLog().back(), "Release(display)");
    EXPECT_EQ(DirectDrawCreateEx(&display), DD_OK) << "a new display after the release";
    Release(display);
    DestroyWindow(window);
}

TEST(SurfaceFaults, AnInjectedFailureFailsTheCallAndChangesNothing)
{
    struct Case {
        const char* name;
        Op op;
        // The screen is a parameter because it is opened anew for each case, long after these
        // functions are built.
        std::function<int32_t(support::Screen&, Surface*)> call;
        std::function<void(Surface*)> undo;  // gives back what a successful call took
    };
    // Shared by reference between call and undo, so that what the successful third call obtains
    // can be given back.
    DeviceContextHandle context = nullptr;
    Surface* made = nullptr;
    const auto nothing = [](Surface*) {};
    const Case cases[] = {
        {"Blt", Op::Blt, [](support::Screen&, Surface* s) { return Blt(s, nullptr, DDBLT_COLORFILL, FILL); },
         nothing},
        {"BltFast", Op::BltFast,
         [](support::Screen& screen, Surface* s) { return BltFast(s, 0, 0, screen.back, nullptr, 0); },
         nothing},
        {"Lock", Op::Lock,
         [](support::Screen&, Surface* s) {
             void* first = nullptr;
             int32_t pitch = 0;
             return Lock(s, DDLOCK_WAIT, &first, &pitch);
         },
         [](Surface* s) { EXPECT_EQ(Unlock(s), DD_OK); }},
        {"GetDC", Op::GetDC, [&](support::Screen&, Surface* s) { return GetDC(s, &context); },
         [&](Surface* s) { EXPECT_EQ(ReleaseDC(s, context), DD_OK); }},
        {"GetSurfaceDesc", Op::GetSurfaceDesc,
         [](support::Screen&, Surface* s) {
             SurfaceDesc desc{};
             return GetSurfaceDesc(s, &desc);
         },
         nothing},
        {"Flip", Op::Flip, [](support::Screen& screen, Surface*) { return Flip(screen.primary, nullptr, 0); },
         nothing},
        {"video memory surface", Op::CreateVideoSurface,
         [&](support::Screen& screen, Surface*) {
             made = MakeOffscreen(screen.display, 2, 2);
             // MakeOffscreen reports failure as null, which is turned into an error code here. The
             // test only compares with DD_OK, so the particular code does not matter.
             return made == nullptr ? DDERR_OUTOFVIDEOMEMORY : DD_OK;
         },
         [&](Surface*) { Release(made); }},
        {"system memory surface", Op::CreateSystemSurface,
         [&](support::Screen& screen, Surface*) {
             made = MakeOffscreen(screen.display, 2, 2, false, DDSCAPS_SYSTEMMEMORY);
             return made == nullptr ? DDERR_OUTOFMEMORY : DD_OK;
         },
         [&](Surface*) { Release(made); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbackend::Reset();
        support::Screen screen = support::OpenScreen();
        // As large as the back buffer, because the BltFast case copies all of that buffer to the
        // top left corner and would otherwise be refused for its size.
        Surface* surface = MakeOffscreen(screen.display, 640, 480);
        ASSERT_EQ(Blt(surface, nullptr, DDBLT_COLORFILL, BACKGROUND), DD_OK);
        ASSERT_EQ(Blt(screen.back, nullptr, DDBLT_COLORFILL, FILL), DD_OK);
        // Both counts are taken after the preparation, so the calls that built and filled the
        // surfaces do not enter the comparison.
        const int surfaces = testbackend::LiveSurfaceCount();
        const int before = testbackend::CallCount(c.op);

        testbackend::FailAfter(c.op, 0, 2);  // the next two calls fail
        EXPECT_NE(c.call(screen, surface), DD_OK) << "first call";
        EXPECT_NE(c.call(screen, surface), DD_OK) << "second call";
        // Failed calls are counted like successful ones, hence exactly two more.
        EXPECT_EQ(testbackend::CallCount(c.op), before + 2);
        // The two surfaces hold different colours, so a fill or copy that went ahead despite its
        // error would show here.
        EXPECT_EQ(ReadPixels(surface), std::vector<uint32_t>(640 * 480, BACKGROUND));
        EXPECT_EQ(ReadPixels(screen.back), std::vector<uint32_t>(640 * 480, FILL));
        EXPECT_EQ(testbackend::PresentCount(), 0);
        EXPECT_EQ(testbackend::LiveSurfaceCount(), surfaces);

        EXPECT_EQ(c.call(screen, surface), DD_OK) << "the third call succeeds";
        // A lock, a context or a new surface from the third call is returned first, before the
        // surface and the screen go away.
        c.undo(surface);
        Release(surface);
        support::CloseScreen(screen);
    }
}

TEST(SurfaceFaults, FailuresWithoutEndAndTheDisplaysOwnSteps)
{
    struct Case {
        const char* name;
        Op op;
        int32_t expected;
    };
    const Case cases[] = {
        {"display object", Op::DirectDrawCreateEx, DDERR_NODISPLAY},
        {"cooperative level", Op::SetCooperativeLevel, DDERR_GENERIC},
        {"display mode", Op::SetDisplayMode, DDERR_UNSUPPORTEDMODE},
        {"primary", Op::CreatePrimary, DDERR_GENERIC},
        {"back buffer", Op::GetAttachedSurface, DDERR_NOTFOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testbackend::Reset();
        // The -1 makes the failure last for any number of calls, where a positive count would let
        // a later attempt through.
        testbackend::FailAfter(c.op, 0, -1);
        WindowHandle window = support::OpenWindow();
        DisplayObject* display = nullptr;
        Surface* primary = nullptr;
        Surface* back = nullptr;
        const SurfaceDesc desc = support::PrimaryDesc();
        int32_t result = DD_OK;
        // Each step runs only if the one before succeeded, so result holds the error of the step
        // under test. For "primary" the first three steps succeed, CreateSurface fails and the
        // back buffer is not asked for.
        for (int attempt = 0; attempt < 2; ++attempt) {  // the second attempt fails as well
            result = DirectDrawCreateEx(&display);
            if (result == DD_OK) {
                result = SetCooperativeLevel(display, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
            }
            if (result == DD_OK) {
                result = SetDisplayMode(display, 640, 480, 32);
            }
            if (result == DD_OK) {
                result = CreateSurface(display, desc, &primary);
            }
            if (result == DD_OK) {
                result = GetAttachedSurface(primary, DDSCAPS_BACKBUFFER, &back);
            }
            EXPECT_EQ(result, c.expected);
            // How much there is to undo depends on where the attempt stopped. It must all go,
            // since a leftover display or primary would make the second attempt fail for being the
            // second and not for the injected error.
            if (primary != nullptr) {
                Release(primary);
                primary = nullptr;
            }
            if (display != nullptr) {
                Release(display);
                // Null again, so that a second attempt that gets no display does not release the
                // old one twice.
                display = nullptr;
            }
        }
        // Also covers the back buffer case, where a primary had really been created in both
        // attempts.
        EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
        DestroyWindow(window);
    }
}

}  // namespace
