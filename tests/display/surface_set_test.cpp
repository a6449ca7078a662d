// The surface set on the test backend: the prepared layers pixel by pixel, every
// build failure with its message, release and restore.
#include <algorithm>
#include <string>
#include <vector>

#include "app/shell.h"
#include "display/surface_set.h"
#include "effects/intro_surfaces.h"
#include "tests/display/picture_fixture.h"

namespace {

using namespace picturetest;
using testbackend::Op;

// Checks the surface set by building it on the test backend and comparing what can be read back
// with pictures worked out independently here. The fixture has already set the stage when a test
// body starts, so resource overrides and fault points must be placed after that and before the
// build, because setting the stage resets the backend. Pixel tests read surfaces into plain
// pictures and compare them; failure tests let one chosen backend call fail and follow the
// returned message into the shell's report. The global set, the temporary directory and the
// backend's counters are shared state, so loops over many builds take the stage down and set it up
// again each round.
class SurfaceSetTest : public ShellReady {};

// Takes a reference to an array of exactly three bytes, so one row of a gradient table fits and a
// bare pointer or a row of another length does not compile. The bytes are read in the order red,
// green, blue.
uint32_t GradientColour(const uint8_t (&rgb)[3])
{
    return Rgb(rgb[0], rgb[1], rgb[2]);
}

// "" when equal, else where and how the first pixel differs.
std::string FirstDifference(const Picture& got, const Picture& want)
{
    // Sizes are compared first because the loops below index both pictures with the wanted size. A
    // surface that could not be read comes back from Read as an empty picture, so it shows up here
    // as "size 0x0, want ..." instead of an out-of-range access.
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (int32_t y = 0; y < want.height; ++y)
        for (int32_t x = 0; x < want.width; ++x)
            if (got.At(x, y) != want.At(x, y)) {
                // The longest possible text, with two 11-character numbers and two 8-digit
                // colours, stays well under 96 bytes. The comparison covers all 32 bits, so a
                // difference in the top byte alone counts too and then prints as more than six
                // digits.
                char text[96];
                std::snprintf(text, sizeof text, "(%d, %d): 0x%06X, want 0x%06X", x, y, got.At(x, y),
                              want.At(x, y));
                return text;
            }
    return "";
}

// The band is 221 rows high: 19 gradient rows, 183 rows of ornaments and fill, and the same 19
// gradient rows again from row 202 (19 + 183). Across, the left ornament takes columns 0 to 33,
// the fill 34 to 603 and the right ornament 604 to 639 (640 - 36).
TEST_F(SurfaceSetTest, BorderBandHoldsGradientRowsOrnamentsAndMiddleFill)
{
    Build();
    const Picture border = Read(surfaces.border);
    const Picture left = DecodedJpeg("rahmen_links.jpg");
    const Picture right = DecodedJpeg("rahmen_rechts.jpg");
    // These sizes must hold before the picture below is composed: it reads the ornaments up to
    // their last row and column, and a picture that failed to decode is empty. ASSERT ends the
    // test here instead of letting At index past the pixels.
    ASSERT_EQ(left.width, 34);
    ASSERT_EQ(left.height, 183);
    ASSERT_EQ(right.width, 36);
    ASSERT_EQ(right.height, 183);

    Picture want{640, 221, std::vector<uint32_t>(640 * 221)};
    for (int32_t y = 0; y < 221; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // A reference into the wanted picture, so the chosen branch writes the pixel directly.
            // The gradient rows are tested before the columns because they run across the full
            // width, over the ornaments' columns too. For example, (610, 50) falls through to the
            // right ornament's pixel (6, 31).
            uint32_t& p = want.pixels[static_cast<size_t>(y) * 640 + x];
            if (y < 19)
                p = GradientColour(borderGradient[y]);
            else if (y >= 202)
                p = GradientColour(borderGradient[y - 202]);
            else if (x < 34)
                p = left.At(x, y - 19);
            else if (x >= 604)
                p = right.At(x - 604, y - 19);
            else
                p = BORDER_FILL_COLOUR;
        }
    EXPECT_EQ(FirstDifference(border, want), "");

    struct Cell {
        const char* name;
        int32_t x, y;
        uint32_t want;
    };
    // The wanted picture above takes its colours from the program's own tables, so a wrong table
    // entry would agree with itself. These cells repeat the corners and seams with colours written
    // out as numbers. The two ornament cells lie at row 100, which is ornament row 81 because the
    // ornaments start at row 19.
    const Cell cells[] = {
        {"row 0 at the left edge", 0, 0, Rgb(46, 46, 46)},
        {"row 0 at the right edge", 639, 0, Rgb(46, 46, 46)},
        {"row 18 across the ornaments' columns", 20, 18, Rgb(18, 23, 48)},
        {"row 202 repeats row 0", 0, 202, Rgb(46, 46, 46)},
        {"row 220 repeats row 18", 639, 220, Rgb(18, 23, 48)},
        {"column 34 at the fill's top", 34, 19, Rgb(28, 31, 48)},
        {"column 34 at the fill's bottom", 34, 201, Rgb(28, 31, 48)},
        {"column 603, the fill's last", 603, 110, Rgb(28, 31, 48)},
        {"column 33 is the left ornament's last column", 33, 100, left.At(33, 81)},
        {"column 604 is the right ornament's first column", 604, 100, right.At(0, 81)},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(border.At(c.x, c.y), c.want) << c.name;

    // The ornament cells above only tell something if the ornaments are not the fill colour.
    int ornamentPixelsUnlikeFill = 0;
    // Counts along the two columns that touch the fill, 183 rows each, so at most 366. A
    // comparison adds 1 when the pixel differs from the fill colour. If the ornaments were missing
    // and the fill ran through, the count would be 0.
    for (int32_t y = 19; y < 202; ++y) {
        ornamentPixelsUnlikeFill += border.At(33, y) != BORDER_FILL_COLOUR;
        ornamentPixelsUnlikeFill += border.At(604, y) != BORDER_FILL_COLOUR;
    }
    EXPECT_GT(ornamentPixelsUnlikeFill, 100);
}

TEST_F(SurfaceSetTest, CreditsBarHoldsTwoBlackRowsAndASymmetricGradient)
{
    Build();
    const Picture credits = Read(surfaces.credits);
    ASSERT_EQ(credits.width, 640);
    ASSERT_EQ(credits.height, 23);
    // ASSERT stops at the first wrong pixel; with 23 x 640 = 14720 comparisons, one bad row would
    // otherwise report 640 failures.
    for (int32_t y = 0; y < 23; ++y)
        for (int32_t x = 0; x < 640; ++x)
            ASSERT_EQ(credits.At(x, y), GradientColour(creditsGradient[y])) << "row " << y << " column " << x;

    EXPECT_EQ(credits.At(0, 0), 0u) << "row 0";
    EXPECT_EQ(credits.At(639, 1), 0u) << "row 1";
    EXPECT_EQ(credits.At(320, 12), Rgb(149, 175, 209)) << "row 12";
    // The gradient mirrors around row 12: d = 1 compares rows 13 and 11, d = 10 compares rows 22
    // and 2. Rows 0 and 1 have no partner, since the bar ends at row 22; they are the two black
    // rows checked above.
    for (int32_t d = 1; d <= 10; ++d)
        EXPECT_EQ(credits.At(5, 12 + d), credits.At(5, 12 - d)) << "rows 12 +- " << d;
    // The plain sum of the three channels, enough to rank rows. Row 12 gives 149 + 175 + 209 =
    // 533, and each other row must stay strictly below that.
    auto brightness = [](uint32_t p) { return (p >> 16) + ((p >> 8) & 0xFF) + (p & 0xFF); };
    for (int32_t y = 0; y < 23; ++y) {
        if (y != 12) {
            EXPECT_LT(brightness(credits.At(0, y)), brightness(credits.At(0, 12))) << "row " << y;
        }
    }
}

TEST_F(SurfaceSetTest, FontNegIsTheFontWithRedAndBlueExchanged)
{
    // A made-up font whose red and blue differ over most of the picture, so a missing exchange or
    // a shifted row shows. All channel values stay within a byte: red is at most 250, green at
    // most 25 * 9 = 225, and blue is reduced modulo 256.
    Picture font{826, 26, std::vector<uint32_t>(826 * 26)};
    for (int32_t y = 0; y < 26; ++y)
        for (int32_t x = 0; x < 826; ++x)
            font.pixels[static_cast<size_t>(y) * 826 + x] =
                Rgb(static_cast<uint32_t>(x % 251), static_cast<uint32_t>(y * 9),
                    static_cast<uint32_t>((x * 7) % 256));
    // One pixel with three distinct known channels, at column 100 of row 3, gives a check that
    // does not depend on the formula above. The override has to come before Build, which is when
    // the bitmap is loaded.
    font.pixels[3 * 826 + 100] = Rgb(18, 52, 86);
    testbackend::OverrideResource("FONT", RT_BITMAP, Bmp24(font));
    Build();

    const Picture loaded = Read(surfaces.font);
    const Picture negative = Read(surfaces.fontneg);
    EXPECT_EQ(loaded.At(100, 3), Rgb(18, 52, 86));
    EXPECT_EQ(negative.At(100, 3), Rgb(86, 52, 18));
    // Derived from the surface as loaded, not from the made-up picture, so this tests only the
    // exchange. For 0x123456 the low byte 0x56 moves to the top, 0x34 stays and 0x12 moves down,
    // giving 0x563412. The unused top byte becomes 0, and the comparison expects that too.
    Picture want = loaded;
    for (uint32_t& p : want.pixels)
        p = ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF);
    EXPECT_EQ(FirstDifference(negative, want), "");
}

// One way for the build to fail: which backend call fails, after how many good ones, and the
// message the build must return. Adding, removing or reordering a build step shifts the counts of
// the later rows that use the same call.
struct BuildFault {
    const char* name;
    Op op;
    // How many calls of this operation still succeed before one fails, counted from the start of
    // the build. For Blt, four clears come first (0 to 3), then 19 gradient rows filled twice each
    // (4 to 41), the middle fill (42) and 23 credits rows (43 to 65).
    int successes;
    // Needed for each row that fails CreateSystemSurface: system memory is the fallback, so that
    // call is not reached while video memory is available.
    bool noVideoMemory;  // every offscreen surface falls back to system memory
    const char* message;
};

// In the order the build takes its steps.
const BuildFault BUILD_FAULTS[] = {
    {"display object", Op::DirectDrawCreateEx, 0, false, "DirectDrawCreateEx failed!"},
    {"cooperative level", Op::SetCooperativeLevel, 0, false, "SetCooperativeLevel failed!"},
    {"display mode", Op::SetDisplayMode, 0, false, "SetDisplayMode failed! No 640x480x32bpp support!"},
    {"primary", Op::CreatePrimary, 0, false, "CreateSurface (PRIMARY) failed!"},
    {"clearing PRIMARY", Op::Blt, 0, false, "Could not clean the surface!"},
    {"back buffer", Op::GetAttachedSurface, 0, false, "GetAttachedSurface failed!"},
    {"clearing BACKBUF", Op::Blt, 1, false, "Could not clean the surface!"},
    {"FONTBUF", Op::CreateSystemSurface, 0, true, "CreateSurface (FONTBUF) failed!"},
    {"clearing FONTBUF", Op::Blt, 2, false, "Could not clean the surface!"},
    {"FONT", Op::CreateSystemSurface, 1, true, "CreateSurface (FONT) failed!"},
    {"FONT bitmap", Op::LoadImage, 0, false, "Could not load image (FONT) into the surface!"},
    {"FONTNEG", Op::CreateSystemSurface, 2, true, "CreateSurface (FONTNEG) failed!"},
    {"FONTNEG bitmap", Op::LoadImage, 1, false, "Could not load image (FONTNEG) into the surface!"},
    {"FONTNEG lock", Op::Lock, 0, false, "FONTNEG create error!"},
    {"FONTNEG unlock", Op::Unlock, 0, false, "FONTNEG create error!"},
    {"TOPIC", Op::CreateSystemSurface, 3, true, "CreateSurface (TOPIC) failed!"},
    {"clearing TOPIC", Op::Blt, 3, false, "Could not clean the surface!"},
    {"BORDER", Op::CreateSystemSurface, 4, true, "CreateSurface (BORDER) failed!"},
    {"first gradient row", Op::Blt, 4, false, "BORDER create error!"},
    {"its copy at row 202", Op::Blt, 5, false, "BORDER create error!"},
    {"last gradient row at row 220", Op::Blt, 41, false, "BORDER create error!"},
    {"left ornament's surface", Op::CreateSystemSurface, 5, true, "BORDER create error!"},
    {"left ornament's picture", Op::StretchBlt, 0, false, "BORDER create error!"},
    {"left ornament's copy", Op::BltFast, 0, false, "BORDER create error!"},
    {"right ornament's surface", Op::CreateSystemSurface, 6, true, "BORDER create error!"},
    {"right ornament's copy", Op::BltFast, 1, false, "BORDER create error!"},
    {"middle fill", Op::Blt, 42, false, "BORDER create error!"},
    {"BUBBLE 0", Op::CreateSystemSurface, 7, true, "CreateSurface (BUBBLE 0) failed!"},
    {"BUBBLE 0 bitmap", Op::LoadImage, 2, false, "Could not load image (BUBBLE 0) into the surface!"},
    {"BUBBLE 1", Op::CreateSystemSurface, 8, true, "CreateSurface (BUBBLE 1) failed!"},
    {"BUBBLE 1 bitmap", Op::LoadImage, 3, false, "Could not load image (BUBBLE 1) into the surface!"},
    {"BUBBLE 2", Op::CreateSystemSurface, 9, true, "CreateSurface (BUBBLE 2) failed!"},
    {"BUBBLE 2 bitmap", Op::LoadImage, 4, false, "Could not load image (BUBBLE 2) into the surface!"},
    {"BUBBLE 3", Op::CreateSystemSurface, 10, true, "CreateSurface (BUBBLE 3) failed!"},
    {"BUBBLE 3 bitmap", Op::LoadImage, 5, false, "Could not load image (BUBBLE 3) into the surface!"},
    {"CREDITS", Op::CreateSystemSurface, 11, true, "CreateSurface (CREDITS) failed!"},
    {"first credits row", Op::Blt, 43, false, "CREDITS copy error!"},
    {"last credits row", Op::Blt, 65, false, "CREDITS copy error!"},
    {"C_CODE", Op::CreateSystemSurface, 12, true, "CreateSurface (C_CODE) failed!"},
    {"C_CODE bitmap", Op::LoadImage, 6, false, "Could not load image (C_CODE) into the surface!"},
    {"C_GRAFIK", Op::CreateSystemSurface, 13, true, "CreateSurface (C_GRAFIK) failed!"},
    {"C_GRAFIK bitmap", Op::LoadImage, 7, false, "Could not load image (C_GRAFIK) into the surface!"},
    {"C_MUSIC", Op::CreateSystemSurface, 14, true, "CreateSurface (C_MUSIC) failed!"},
    {"C_MUSIC bitmap", Op::LoadImage, 8, false, "Could not load image (C_MUSIC) into the surface!"},
    {"FPS", Op::CreateSystemSurface, 15, true, "CreateSurface (FPS) failed!"},
    {"FPS bitmap", Op::LoadImage, 9, false, "Could not load image (FPS) into the surface!"},
    {"LOGO surface", Op::CreateSystemSurface, 16, true, "CreateSurface (LOGO) failed!"},
    {"LOGO picture", Op::StretchBlt, 2, false, "CreateSurface (LOGO) failed!"},
    {"first scroll cell", Op::BltFast, 2, false, "FONT->FONTBUF copy error!"},
    {"last scroll cell", Op::BltFast, 1441, false, "FONT->FONTBUF copy error!"},
    {"first topic cell", Op::BltFast, 1442, false, "TOPIC->TOPICBUF copy error!"},
    {"last topic cell", Op::BltFast, 1485, false, "TOPIC->TOPICBUF copy error!"},
};

// The build hands the failing step's message up; the shell's one report shows
// it and releases what the build had made.
TEST_F(SurfaceSetTest, EveryBuildFailureIsReportedOnceWithItsMessageAndReleasesTheSet)
{
    for (const BuildFault& fault : BUILD_FAULTS) {
        SCOPED_TRACE(fault.name);
        // The fixture has already set the stage once, so it is taken down before being set again.
        // This clears the previous row's faults, message boxes and set, and each count starts from
        // zero.
        TearDown();
        SetUp();
        // The faults go in after SetUp, which resets the backend, and before the build. The count
        // of -1 keeps video memory failing for the whole build, so the system memory calls can be
        // counted one by one.
        if (fault.noVideoMemory)
            testbackend::FailAfter(Op::CreateVideoSurface, 0, -1);
        testbackend::FailAfter(fault.op, fault.successes);

        const char* failed = BuildIntroSurfaces(ShellHost());
        // Fatal on purpose: if the build unexpectedly succeeded, the null result must not go on to
        // ReportFatalError.
        ASSERT_STREQ(failed, fault.message);
        EXPECT_TRUE(testbackend::MessageBoxes().empty()) << "only the shell reports";
        ReportFatalError(failed);
        // The size must be asserted before front() is called, which is undefined on an empty list.
        ASSERT_EQ(testbackend::MessageBoxes().size(), 1u);
        const auto& box = testbackend::MessageBoxes().front();
        EXPECT_EQ(box.text, std::string(fault.message) + " Terminate application!");
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_NE(box.type & MB_ICONERROR, 0u);
        EXPECT_FALSE(running);
        // The cursor is visible while its display counter is 0 or more, as with ShowCursor, and a
        // build may fail before or after it hid the cursor. So the test asks for "at least 0", not
        // for one exact value.
        EXPECT_GE(testbackend::CursorCounter(), 0) << "cursor shown again";
        const SurfaceSet& s = surfaces;
        EXPECT_TRUE(
            s.display == nullptr && s.primary == nullptr && s.backbuf == nullptr && s.fontbuf == nullptr &&
            s.font == nullptr && s.fontneg == nullptr && s.topic == nullptr && s.border == nullptr &&
            s.credits == nullptr && s.cCode == nullptr && s.cGrafik == nullptr && s.cMusic == nullptr &&
            s.fps == nullptr && s.logo == nullptr &&
            std::all_of(std::begin(s.bubble), std::end(s.bubble), [](Surface* b) { return b == nullptr; }))
            << "the report released the set";
        // The null pointers above say nothing about the two ornament surfaces, which have no
        // member in the set. The backend's own count catches one that a failing border step left
        // behind.
        EXPECT_EQ(testbackend::LiveSurfaceCount(), 0) << "nothing left behind, ornaments included";
        EXPECT_FALSE(testbackend::DisplayObjectExists());
    }
}

// The offscreen surfaces are made in this order: the fault sweep names them one by one.
TEST_F(SurfaceSetTest, OffscreenSurfacesAreMadeInBuildOrder)
{
    // Seventeen entries, fifteen kept surfaces and the two ornaments. The ornaments are made
    // within the border step and report its common message, hence the same text twice in a row.
    const std::vector<std::string> want = {
        "CreateSurface (FONTBUF) failed!",
        "CreateSurface (FONT) failed!",
        "CreateSurface (FONTNEG) failed!",
        "CreateSurface (TOPIC) failed!",
        "CreateSurface (BORDER) failed!",
        "BORDER create error!",
        "BORDER create error!",
        "CreateSurface (BUBBLE 0) failed!",
        "CreateSurface (BUBBLE 1) failed!",
        "CreateSurface (BUBBLE 2) failed!",
        "CreateSurface (BUBBLE 3) failed!",
        "CreateSurface (CREDITS) failed!",
        "CreateSurface (C_CODE) failed!",
        "CreateSurface (C_GRAFIK) failed!",
        "CreateSurface (C_MUSIC) failed!",
        "CreateSurface (FPS) failed!",
        "CreateSurface (LOGO) failed!",
    };
    std::vector<std::string> got;
    // Round n lets n system surfaces succeed and fails the next, so the returned message names
    // surface n. With 17 surfaces, round 17 never reaches its fault, the build returns null and
    // the loop ends.
    for (int n = 0;; ++n) {
        TearDown();
        SetUp();
        testbackend::FailAfter(Op::CreateVideoSurface, 0, -1);
        testbackend::FailAfter(Op::CreateSystemSurface, n);
        const char* failed = BuildIntroSurfaces(ShellHost());
        // Checked before the result is stored, because a std::string must not be built from a null
        // pointer.
        if (failed == nullptr)
            break;
        got.push_back(failed);
        // Stops the loop should each build keep failing for some other reason, which would
        // otherwise run for ever.
        ASSERT_LT(n, 40) << "the build never succeeds";
    }
    EXPECT_EQ(got, want);
}

TEST_F(SurfaceSetTest, SurfacesOutOfVideoMemoryComeFromSystemMemoryWithoutNotice)
{
    testbackend::FailAfter(Op::CreateVideoSurface, 0, -1);
    Build();
    // Fifteen kept surfaces and two short-lived ornaments make 17. Build itself asserts that no
    // message came back, which is the "without notice" part.
    EXPECT_GE(testbackend::CallCount(Op::CreateSystemSurface), 17);
}

TEST_F(SurfaceSetTest, BuildEndsWithTheCursorHidden)
{
    // Measured against the value before the build, so the test does not depend on where the
    // backend's counter starts. One step down means the build hid the cursor exactly once; a
    // second hide would need a second show to undo.
    const int32_t before = testbackend::CursorCounter();
    Build();
    EXPECT_EQ(testbackend::CursorCounter(), before - 1);
}

// Everything a rebuild prepares anew, by name.
struct Snapshot {
    // Name and pixels, always in the order TakeSnapshot lists them, so two snapshots can be
    // compared index by index. The pixels are copies and outlive the surfaces, which the rebuild
    // test relies on.
    std::vector<std::pair<std::string, Picture>> layers;
};

Snapshot TakeSnapshot()
{
    const SurfaceSet& s = surfaces;
    return Snapshot{{{"FONTBUF", Read(s.fontbuf)},
                     {"FONT", Read(s.font)},
                     {"FONTNEG", Read(s.fontneg)},
                     {"TOPIC", Read(s.topic)},
                     {"BORDER", Read(s.border)},
                     {"BUBBLE 0", Read(s.bubble[0])},
                     {"BUBBLE 1", Read(s.bubble[1])},
                     {"BUBBLE 2", Read(s.bubble[2])},
                     {"BUBBLE 3", Read(s.bubble[3])},
                     {"CREDITS", Read(s.credits)},
                     {"C_CODE", Read(s.cCode)},
                     {"C_GRAFIK", Read(s.cGrafik)},
                     {"C_MUSIC", Read(s.cMusic)},
                     {"FPS", Read(s.fps)},
                     {"LOGO", Read(s.logo)},
                     {"PRIMARY", Read(s.primary)},
                     {"BACKBUF", Read(s.backbuf)}}};
}

TEST_F(SurfaceSetTest, RebuildAfterAFailedRestoreGivesExactlyTheFirstBuild)
{
    Build();
    // Taken before the damage below. The later comparison then shows that the rebuild starts from
    // nothing and does not depend on what the old surfaces held.
    const Snapshot first = TakeSnapshot();
    // Scribble over a prepared layer and the flipping pair, as frames and a lost display would.
    ClearSurface(surfaces.fontbuf);
    Blt(surfaces.backbuf, nullptr, DDBLT_COLORFILL, 0x123456);

    // Both are needed to reach the rebuild: the lost primary makes RestoreSurfaces act, and the
    // refused Restore rules out the short way back.
    testbackend::SetPrimaryLost(true);
    testbackend::FailAfter(Op::Restore, 0);
    ASSERT_STREQ(RestoreSurfaces(ShellHost()), nullptr);
    EXPECT_TRUE(testbackend::MessageBoxes().empty());
    // One creation by Build and one by the rebuild. A count of 1 would mean the old display object
    // was kept.
    EXPECT_EQ(testbackend::CallCount(Op::DirectDrawCreateEx), 2) << "display made anew";

    const Snapshot second = TakeSnapshot();
    ASSERT_EQ(second.layers.size(), first.layers.size());
    for (size_t i = 0; i < first.layers.size(); ++i)
        EXPECT_EQ(FirstDifference(second.layers[i].second, first.layers[i].second), "")
            << first.layers[i].first;
    // Two surfaces that both failed to read would compare as equal, so each first picture must
    // also hold pixels.
    for (const auto& [name, picture] : first.layers)
        EXPECT_FALSE(picture.pixels.empty()) << name;
}

TEST_F(SurfaceSetTest, RestoreThatSucceedsTouchesNothingElse)
{
    Build();
    // Copies the pointers, not the surfaces. Unchanged pointers, together with the single display
    // creation counted below, show that the set was restored in place and not built again.
    const SurfaceSet before = surfaces;
    testbackend::SetPrimaryLost(true);
    EXPECT_STREQ(RestoreSurfaces(ShellHost()), nullptr);
    EXPECT_EQ(testbackend::CallCount(Op::DirectDrawCreateEx), 1);
    EXPECT_EQ(surfaces.fontbuf, before.fontbuf);
    EXPECT_EQ(surfaces.logo, before.logo);
    EXPECT_EQ(IsLost(surfaces.primary), DD_OK);
}

// The rebuild hands its own step's message up; reported, it releases the set.
TEST_F(SurfaceSetTest, RebuildThatFailsGivesItsOwnStep)
{
    Build();
    // The fonts come from resources, so the rebuild gets past them and first misses a temporary
    // picture at the left ornament. That is why the expected message is the border's.
    DeleteTempImages(tempDir);  // the pictures the rebuild needs are gone
    testbackend::SetPrimaryLost(true);
    testbackend::FailAfter(Op::Restore, 0);
    const char* failed = RestoreSurfaces(ShellHost());
    ASSERT_STREQ(failed, "BORDER create error!");
    EXPECT_TRUE(testbackend::MessageBoxes().empty()) << "only the shell reports";
    ReportFatalError(failed);
    EXPECT_EQ(MessageTexts(), std::vector<std::string>{"BORDER create error! Terminate application!"});
    EXPECT_EQ(surfaces.display, nullptr);
}

TEST_F(SurfaceSetTest, ABuiltSetHoldsItsSurfacesAndNoOrnamentSurface)
{
    Build();
    // The ornaments are copied into the border during the build and then released. A count of 18
    // or 19 would mean one or both were kept.
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 17) << "the flipping pair and fifteen offscreen surfaces";
    struct Size {
        const char* name;
        Surface* surface;
        int32_t width, height;
    };
    const SurfaceSet& s = surfaces;
    const Size sizes[] = {
        {"PRIMARY", s.primary, 640, 480},  {"BACKBUF", s.backbuf, 640, 480},
        {"FONTBUF", s.fontbuf, 560, 1080}, {"FONT", s.font, 826, 26},
        {"FONTNEG", s.fontneg, 826, 26},   {"TOPIC", s.topic, 616, 26},
        {"BORDER", s.border, 640, 221},    {"BUBBLE 0", s.bubble[0], 31, 30},
        {"BUBBLE 1", s.bubble[1], 26, 25}, {"BUBBLE 2", s.bubble[2], 21, 21},
        {"BUBBLE 3", s.bubble[3], 15, 14}, {"CREDITS", s.credits, 640, 23},
        {"C_CODE", s.cCode, 310, 17},      {"C_GRAFIK", s.cGrafik, 358, 17},
        {"C_MUSIC", s.cMusic, 371, 17},    {"FPS", s.fps, 170, 8},
        {"LOGO", s.logo, 640, 177},
    };
    for (const Size& size : sizes) {
        SurfaceDesc desc{};
        ASSERT_EQ(GetSurfaceDesc(size.surface, &desc), DD_OK) << size.name;
        EXPECT_EQ(desc.width, size.width) << size.name;
        EXPECT_EQ(desc.height, size.height) << size.name;
        // Only FONTBUF and FPS have the black colour key.
        const bool keyed = size.surface == s.fontbuf || size.surface == s.fps;
        // The flag tells whether the surface has a source colour key, so the key values are read
        // only when it is set. Low and high both 0 make the key range exactly one colour, black.
        EXPECT_EQ((desc.flags & DDSD_CKSRCBLT) != 0, keyed) << size.name;
        if (keyed) {
            EXPECT_EQ(desc.sourceKey.low, 0u) << size.name;
            EXPECT_EQ(desc.sourceKey.high, 0u) << size.name;
        }
    }
}

TEST_F(SurfaceSetTest, ReleaseGivesBackEverythingOnceAndIsSafeToRepeat)
{
    ReleaseSurfaces();  // nothing built: nothing to do
    // rfind with start position 0 can match only at the beginning, so this is a prefix test: no
    // logged call may start with "Release" when nothing has been built.
    EXPECT_TRUE(std::none_of(testbackend::CallLog().begin(), testbackend::CallLog().end(),
                             [](const std::string& call) { return call.rfind("Release", 0) == 0; }));
    Build();
    ReleaseSurfaces();
    ReleaseSurfaces();
    const auto& log = testbackend::CallLog();
    // The second ReleaseSurfaces must find the pointers already null. If the first left them set,
    // the display would be released twice and this count would be 2.
    EXPECT_EQ(std::count(log.begin(), log.end(), std::string("Release(display)")), 1);
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
    EXPECT_EQ(surfaces.display, nullptr);
    EXPECT_EQ(surfaces.backbuf, nullptr);
    EXPECT_EQ(surfaces.primary, nullptr);
}

TEST_F(SurfaceSetTest, RowFillsColourOneFullWidthRow)
{
    Build();
    // The chosen colours occur nowhere nearby, so the neighbouring rows show whether a fill spills
    // over. A border row is painted twice: row 3 also colours row 205 (3 + 202), while a credits
    // row has no second copy.
    ASSERT_TRUE(FillCreditsRow(7, 1, 2, 3));
    ASSERT_TRUE(FillBorderRow(3, 200, 100, 50));
    const Picture credits = Read(surfaces.credits);
    const Picture border = Read(surfaces.border);
    // Left edge, middle and right edge: a fill that starts late or stops short misses at least one
    // of them.
    for (int32_t x : {0, 320, 639}) {
        EXPECT_EQ(credits.At(x, 7), Rgb(1, 2, 3));
        EXPECT_EQ(credits.At(x, 6), GradientColour(creditsGradient[6]));
        EXPECT_EQ(credits.At(x, 8), GradientColour(creditsGradient[8]));
        EXPECT_EQ(border.At(x, 3), Rgb(200, 100, 50));
        EXPECT_EQ(border.At(x, 205), Rgb(200, 100, 50));
        EXPECT_EQ(border.At(x, 4), GradientColour(borderGradient[4]));
    }
    // The first row's fill failing leaves the second unfilled.
    testbackend::FailAfter(Op::Blt, 0);
    // The fault hits the very next Blt, the fill of row 0. The call must then return false without
    // trying row 202, which therefore still shows the gradient colour from the build.
    EXPECT_FALSE(FillBorderRow(0, 9, 9, 9));
    EXPECT_EQ(Read(surfaces.border).At(0, 202), GradientColour(borderGradient[0]));
}

}  // namespace
