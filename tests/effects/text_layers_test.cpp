// The bitmap font: glyph cells, the two renderers, and the form of the built-in texts.
#include <string>
#include <vector>

#include "effects/text_layers.h"
#include "effects/texts.h"
#include "tests/display/picture_fixture.h"

namespace {

using namespace picturetest;

// Checks the text drawing on real surfaces and the built-in texts as plain data. The surface tests
// call Build(), read the resulting pictures back and compare them pixel for pixel with a picture
// assembled here from the font surface, so the renderers are judged by a second, independent
// layout. The same layout rule runs through both halves: code 32 is the cell at column 0, cells
// are 14 pixels apart, and a text is one run of characters without line separators. The text tests
// keep the strings within what that rule and the font can show.
class TextLayersTest : public ShellReady {};

// The 14 x 26 block of a picture at (x, y).
Picture Block(const Picture& picture, int32_t x, int32_t y)
{
    Picture block{GLYPH_WIDTH, GLYPH_HEIGHT, {}};
    for (int32_t r = 0; r < GLYPH_HEIGHT; ++r)
        for (int32_t c = 0; c < GLYPH_WIDTH; ++c)
            block.pixels.push_back(picture.At(x + c, y + r));
    return block;
}

// A font whose every pixel tells its own column and row, so a copied cell shows where it came from.
Picture NumberedFont()
{
    Picture font{826, 26, {}};
    // The first two components hold the column, the third the row: column 462, row 25 gives 2,
    // 206, 125. The third is at least 100, so no font pixel equals the 0x0A0B0C fill used below.
    for (int32_t y = 0; y < 26; ++y)
        for (int32_t x = 0; x < 826; ++x)
            font.pixels.push_back(Rgb(static_cast<uint32_t>(x >> 8) + 1, static_cast<uint32_t>(x & 0xFF),
                                      static_cast<uint32_t>(y) + 100));
    return font;
}

TEST_F(TextLayersTest, EachCodeCopiesItsOwnCellAndCodesWithoutACellFail)
{
    // The replacement has to be in place before Build(), which the font surface read below depends
    // on.
    testbackend::OverrideResource("FONT", RT_BITMAP, Bmp24(NumberedFont()));
    Build();
    const Picture font = Read(surfaces.font);
    struct Case {
        const char* name;
        char code;
        int32_t firstColumn;  // -1: no cell, the copy fails
    };
    // Where char is signed, byte 200 arrives as -56. A check of the upper bound alone would let it
    // through to column (-56 - 32) * 14 = -1232, left of the font.
    const Case cases[] = {
        {"space, the first cell", ' ', 0},
        {"'A'", 'A', (65 - 32) * 14},
        {"'Z', the last cell", 'Z', 812},
        {"'[' past the last cell", '[', -1},
        {"DEL", '\x7f', -1},
        {"unit separator below the space", '\x1f', -1},
        {"byte 200, negative", static_cast<char>(200), -1},
        {"byte 255, negative", static_cast<char>(255), -1},
        {"byte 128, negative", static_cast<char>(128), -1},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so a failed copy cannot be mistaken for one that left the
        // previous case's cell in place.
        ASSERT_EQ(Blt(surfaces.fontbuf, nullptr, DDBLT_COLORFILL, 0x0A0B0C), DD_OK);
        const bool copied = CopyFontCell(surfaces.fontbuf, 28, 60, surfaces.font, c.code);
        const Picture target = Read(surfaces.fontbuf);
        if (c.firstColumn < 0) {
            EXPECT_FALSE(copied) << c.name;
            EXPECT_EQ(Block(target, 28, 60),
                      (Picture{GLYPH_WIDTH, GLYPH_HEIGHT,
                               std::vector<uint32_t>(GLYPH_WIDTH * GLYPH_HEIGHT, 0x0A0B0C)}))
                << c.name << ": target untouched";
        } else {
            EXPECT_TRUE(copied) << c.name;
            EXPECT_EQ(Block(target, 28, 60), Block(font, c.firstColumn, 0)) << c.name;
            // The cell covers columns 28 to 41 and rows 60 to 85; these probes sit just outside
            // it.
            EXPECT_EQ(target.At(27, 60), 0x0A0B0Cu) << c.name << ": nothing left of the cell";
            EXPECT_EQ(target.At(42, 85), 0x0A0B0Cu) << c.name << ": nothing right of the cell";
            EXPECT_EQ(target.At(28, 86), 0x0A0B0Cu) << c.name << ": nothing below the cell";
        }
    }
}

// Each text laid out cell by cell from the font, as the renderers must have done it.
Picture LaidOut(const Picture& font, const char* text, int32_t lines, int32_t perLine, int32_t lineHeight,
                int32_t width, int32_t height)
{
    // Starts black, so rows between lines that no cell covers must be black on the compared
    // surface too.
    Picture picture{width, height, std::vector<uint32_t>(static_cast<size_t>(width) * height, 0)};
    for (int32_t r = 0; r < lines; ++r)
        for (int32_t k = 0; k < perLine; ++k) {
            // 'A' is (65 - 32) * 14 = 462. The text must hold only codes 32 to 90, or this points
            // outside the font's 826 columns.
            const int32_t left = (text[r * perLine + k] - 32) * GLYPH_WIDTH;
            for (int32_t y = 0; y < GLYPH_HEIGHT; ++y)
                for (int32_t x = 0; x < GLYPH_WIDTH; ++x)
                    picture.pixels[static_cast<size_t>(r * lineHeight + y) * width + k * GLYPH_WIDTH + x] =
                        font.At(left + x, y);
        }
    return picture;
}

TEST_F(TextLayersTest, ScrollPageFillsFontbufAndLine35EndsOnItsLastRow)
{
    Build();
    const Picture fontbuf = Read(surfaces.fontbuf);
    ASSERT_EQ(fontbuf.height, 1080);
    EXPECT_EQ(fontbuf, LaidOut(Read(surfaces.font), scrollText, 36, 40, 30, 560, 1080));

    // Line 35: glyph rows 1050..1075, then four black rows down to 1079.
    int lit = 0;
    for (int32_t x = 0; x < 560; ++x) {
        for (int32_t y = 1050; y <= 1075; ++y)
            lit += fontbuf.At(x, y) != 0;
        for (int32_t y = 1076; y <= 1079; ++y)
            ASSERT_EQ(fontbuf.At(x, y), 0u) << "row " << y;
    }
    EXPECT_GT(lit, 0) << "line 35 has text";
}

TEST_F(TextLayersTest, TopicLineIsDrawnFromTheExchangedFont)
{
    Build();
    // A single line as tall as its cells, 44 * 14 = 616 pixels wide, so there are no gap rows.
    EXPECT_EQ(Read(surfaces.topic), LaidOut(Read(surfaces.fontneg), topicText, 1, 44, 26, 616, 26));
}

TEST_F(TextLayersTest, RenderingAgainGivesTheSameLayers)
{
    Build();
    const Picture fontbuf = Read(surfaces.fontbuf);
    const Picture topic = Read(surfaces.topic);
    // A non-black fill shows which pixels the second rendering really writes.
    ASSERT_EQ(Blt(surfaces.fontbuf, nullptr, DDBLT_COLORFILL, 0x55), DD_OK);
    ASSERT_EQ(Blt(surfaces.topic, nullptr, DDBLT_COLORFILL, 0x55), DD_OK);
    ASSERT_TRUE(RenderScrollPage());
    ASSERT_TRUE(RenderTopicLine());
    // Every cell is copied whole, spaces included, so nothing of the old contents shows between glyphs.
    Picture fontbufWithGaps = fontbuf;
    // Lines are 30 rows apart and cells 26 high, so rows 26 to 29, 56 to 59 and so on keep the
    // fill.
    for (int32_t y = 0; y < 1080; ++y)
        if (y % 30 >= 26)
            for (int32_t x = 0; x < 560; ++x)
                fontbufWithGaps.pixels[static_cast<size_t>(y) * 560 + x] = 0x55;
    EXPECT_EQ(Read(surfaces.fontbuf), fontbufWithGaps);
    EXPECT_EQ(Read(surfaces.topic), topic);
}

TEST_F(TextLayersTest, AFailedCopyStopsTheRendererAtOnce)
{
    Build();
    // Five copies succeed and the sixth fails. The failed call is counted as well, hence before +
    // 6; a renderer that carried on would count more.
    testbackend::FailAfter(testbackend::Op::BltFast, 5);
    const int before = testbackend::CallCount(testbackend::Op::BltFast);
    EXPECT_FALSE(RenderScrollPage());
    EXPECT_EQ(testbackend::CallCount(testbackend::Op::BltFast), before + 6);
    // With 0 the very next copy fails, which covers a failure on the first character.
    testbackend::FailAfter(testbackend::Op::BltFast, 0);
    EXPECT_FALSE(RenderTopicLine());
}

std::string Line(int32_t r)
{
    return std::string(scrollText + 40 * r, 40);
}

TEST(BuiltInTexts, ScrollTextHasTheFormTheWindowShows)
{
    int blank = 0;
    for (int32_t r = 0; r < 36; ++r) {
        const std::string line = Line(r);
        SCOPED_TRACE("line " + std::to_string(r) + " \"" + line + "\"");
        for (char c : line) {
            ASSERT_TRUE(c >= 32 && c <= 90) << "code " << int(c) << " has no cell";
            // These cells are blank in the font: a character there would vanish from the page.
            ASSERT_EQ(std::string("\"'()*+/=;").find(c), std::string::npos) << "'" << c << "' shows blank";
        }
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) {
            ++blank;
            continue;
        }
        // Blank margin on the right, as first is on the left. A 19-character line leaves 21
        // spaces: 10 and 11 pass, 9 and 12 fail. The values are unsigned, so the smaller is taken
        // from the larger to avoid wrapping.
        const size_t right = 39 - line.find_last_not_of(' ');
        EXPECT_LE(first > right ? first - right : right - first, 1u) << "centred";
    }
    EXPECT_EQ(blank, 8);
}

TEST(BuiltInTexts, PagesCarryTheReleaseCreditsAndSignOff)
{
    auto page = [](int32_t p) {
        std::string text;
        // The line break keeps a phrase from matching across the end of one line and the start of
        // the next.
        for (int32_t r = 6 * p; r < 6 * p + 6; ++r)
            text += Line(r) + "\n";
        return text;
    };
    struct Expect {
        const char* name;
        int32_t page;
        const char* words;
    };
    const Expect expected[] = {
        {"presenter", 0, "VELDTRONIX PRESENTS"},
        {"code credit, as on the C_CODE caption", 1, "CODE: BYTEWARDEN"},
        {"graphics credit, as on the C_GRAFIK caption", 1, "GRAPHICS: PIXELHAVEN"},
        {"music credit, as on the C_MUSIC caption", 1, "MUSIC: TIDECALLER"},
        {"greetings", 2, "GREETINGS"},
        {"contact", 3, "CONTACT@VELDTRONIX"},
        {"buy the game", 4, "BUY THE ORIGINAL"},
        {"sign-off with the year", 4, "VELDTRONIX 2026"},
        {"dedication", 5, "DEDICATED TO"},
    };
    for (const Expect& e : expected)
        EXPECT_NE(page(e.page).find(e.words), std::string::npos) << e.name;
}

TEST(BuiltInTexts, TopicLineIsExact)
{
    EXPECT_EQ(std::string(topicText, 44), "      ;;; VELDTRONIX STRIKES AGAIN ;;;      ");
}

}  // namespace
