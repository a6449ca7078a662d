// Bubbles: the two blends, where a bubble and its reflection land, the clipping at
// the top edge and at row 176, the random starts and the rise on their timers.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "effects/bubbles.h"
#include "platform/random.h"
#include "tests/display/picture_fixture.h"

namespace {

using namespace picturetest;
using testbackend::Op;

// Tests the bubble effect from the arithmetic outward: the two blends on pixels and rows, then
// bubbles drawn into BACKBUF and read back, then seeding and movement on a settable clock. The
// drawing tests fill the bubble surfaces with pictures whose colour tells the source row, so a
// screen pixel shows which row landed there and through which blend. The motion tests write the
// shared arrays bubbles, bubbleStepTime and bubbleStepInterval directly, advance the clock and
// call MoveBubbles. Both groups keep mirrorY at 2 * baseY + 1 - y.
uint32_t Grey(uint32_t v)
{
    return Rgb(v, v, v);
}

struct BlendCase {
    const char* name;
    uint32_t source;
    uint32_t destination;
    uint32_t want;
};

TEST(BubbleBlends, HalfGivesTheFlooredHalvesPerChannel)
{
    // A channel is floor(s / 2) + floor(d / 2), halved before the sum: 255 over 1 gives 127 + 0 =
    // 127 and 1 over 1 gives 0, where halving the sum would give 128 and 1.
    const BlendCase cases[] = {
        {"255 over 1", Grey(255), Grey(1), Grey(127)},
        {"1 over 1", Grey(1), Grey(1), Grey(0)},
        {"255 over 255 does not carry", Grey(255), Grey(255), Grey(254)},
        {"channels apart", Rgb(255, 1, 0), Rgb(1, 255, 3), Rgb(127, 127, 1)},
        {"top bytes dropped", 0xFF000000u | Grey(2), 0xFF000000u | Grey(4), Grey(3)},
    };
    for (const BlendCase& c : cases) {
        EXPECT_EQ(BlendHalf(c.source, c.destination), c.want) << c.name;
        EXPECT_EQ(BlendHalfPerChannel(c.source, c.destination), c.want) << c.name << " (per channel)";
    }
}

TEST(BubbleBlends, QuarterMovesAQuarterOfTheWayFlooredTowardMinusInfinity)
{
    // A channel is d + floor((s - d) / 4). For 1 over 255 that is -63.5 floored to -64, so 191;
    // rounding toward zero would give 192. A source one below the destination therefore still
    // pulls it down, while one up to three above changes nothing.
    const BlendCase cases[] = {
        {"255 over 0", Grey(255), Grey(0), Grey(63)},
        {"1 over 255", Grey(1), Grey(255), Grey(191)},
        {"3 over 0 rounds down to nothing", Grey(3), Grey(0), Grey(0)},
        {"0 over 1 floors to 0, 1 over 1 stays", Rgb(0, 0, 1), Rgb(1, 1, 1), Rgb(0, 0, 1)},
        {"below in red, above in blue: no borrow across", Rgb(0, 200, 255), Rgb(255, 100, 0),
         Rgb(191, 125, 63)},
        {"top bytes dropped", 0xFF000000u | Grey(8), 0x7F000000u | Grey(0), Grey(2)},
    };
    for (const BlendCase& c : cases) {
        EXPECT_EQ(BlendQuarter(c.source, c.destination), c.want) << c.name;
        EXPECT_EQ(BlendQuarterPerChannel(c.source, c.destination), c.want) << c.name << " (per channel)";
    }
}

TEST(BubbleBlends, WholePixelFormsEqualThePerChannelForms)
{
    // Every pair of channel values, in every channel at once...
    for (uint32_t s = 0; s < 256; ++s)
        for (uint32_t d = 0; d < 256; ++d) {
            // The xor and the subtraction are one-to-one on 0 to 255, so green and blue also run
            // through all 65536 pairs, in another order than red. Different values side by side
            // expose a carry or borrow between channels.
            const uint32_t source = Rgb(s, 255 - s, s ^ 0x5A);
            const uint32_t destination = Rgb(d, d ^ 0xA5, 255 - d);
            ASSERT_EQ(BlendHalf(source, destination), BlendHalfPerChannel(source, destination))
                << s << " " << d;
            ASSERT_EQ(BlendQuarter(source, destination), BlendQuarterPerChannel(source, destination))
                << s << " " << d;
        }
    // ...and random whole pixels, top byte included.
    std::mt19937 random(20260101);
    for (int i = 0; i < 1'000'000; ++i) {
        const uint32_t source = static_cast<uint32_t>(random());
        const uint32_t destination = static_cast<uint32_t>(random());
        ASSERT_EQ(BlendHalf(source, destination), BlendHalfPerChannel(source, destination))
            << std::hex << source;
        ASSERT_EQ(BlendQuarter(source, destination), BlendQuarterPerChannel(source, destination))
            << std::hex << source;
    }
}

TEST(BubbleBlends, RowsSkipBlackSourcePixels)
{
    // A source pixel of 0 is transparent. Some destinations under such pixels have a non-zero top
    // byte, which a blend would clear, so equality shows that nothing was written there.
    const uint32_t source[6] = {0, Grey(200), 0, 0, Grey(40), 0};
    const uint32_t before[6] = {0x11223344u, Grey(100), 0xFF000000u, Grey(7), Grey(100), 0x00ABCDEFu};
    uint32_t half[6], quarter[6];
    std::copy(before, before + 6, half);
    std::copy(before, before + 6, quarter);
    BlendRowHalf(half, source, 6);
    BlendRowQuarter(quarter, source, 6);
    for (int c : {0, 2, 3, 5}) {
        EXPECT_EQ(half[c], before[c]) << "half, column " << c;
        EXPECT_EQ(quarter[c], before[c]) << "quarter, column " << c;
    }
    // Half gives 100 + 50 = 150 and 20 + 50 = 70; quarter gives 100 + 100 / 4 = 125 and 100 - 60 /
    // 4 = 85.
    EXPECT_EQ(half[1], Grey(150));
    EXPECT_EQ(half[4], Grey(70));
    EXPECT_EQ(quarter[1], Grey(125));
    EXPECT_EQ(quarter[4], Grey(85));
}

// Bubbles drawn into a black BACKBUF from pictures whose every pixel is lit and
// tells its source row: red = 8 + 8 s, green 64, blue 32.
class BubbleDrawingTest : public ShellReady {
protected:
    void SetUp() override
    {
        ShellReady::SetUp();
        Build();
        for (int kind = 0; kind < 4; ++kind) {
            SurfaceDesc desc{};
            ASSERT_EQ(GetSurfaceDesc(surfaces.bubble[kind], &desc), DD_OK);
            Picture picture{desc.width, desc.height, {}};
            for (int32_t s = 0; s < desc.height; ++s)
                for (int32_t c = 0; c < desc.width; ++c)
                    picture.pixels.push_back(RowColour(s));
            Write(surfaces.bubble[kind], picture);
        }
        ClearBackbuf();
    }
    // Red tells the row: 8 for row 0, 240 for row 29, which still fits a byte. Green 64 stays
    // non-zero after either blend over black (32 or 16), so a drawn pixel counts as lit.
    static uint32_t RowColour(int32_t s) { return Rgb(8 + 8 * static_cast<uint32_t>(s), 64, 32); }
    void ClearBackbuf() { ASSERT_EQ(Blt(surfaces.backbuf, nullptr, DDBLT_COLORFILL, 0), DD_OK); }

    // Which screen rows hold anything, top down.
    static std::vector<int32_t> LitRows(const Picture& screen)
    {
        std::vector<int32_t> rows;
        for (int32_t y = 0; y < screen.height; ++y)
            for (int32_t x = 0; x < screen.width; ++x)
                if (screen.At(x, y) != 0) {
                    rows.push_back(y);
                    break;
                }
        return rows;
    }
    static std::vector<int32_t> Range(int32_t first, int32_t last)
    {
        std::vector<int32_t> rows;
        for (int32_t y = first; y <= last; ++y)
            rows.push_back(y);
        return rows;
    }
};

TEST_F(BubbleDrawingTest, PictureClipsAtTheTopEdgeAndNeverTouchesRowZero)
{
    // For y of 0 or less, -y source rows are skipped and the rest starts on screen row 1. With y =
    // -10 source rows 10 to 29 land on rows 1 to 20. Hence y = 0 and y = 1 light the same rows.
    const int32_t H = 30;
    struct Case {
        const char* name;
        int32_t y;
        std::vector<int32_t> rows;  // screen rows lit
        int32_t sourceOnRow1;       // source row shown on screen row 1, -1 for none
    };
    // baseY 149: the reflection lies below row 176 and is skipped in all of these.
    const Case cases[] = {
        {"y = -H: wholly above", -H, {}, -1},
        {"y = 1 - H: only the last row, on row 1", 1 - H, {1}, H - 1},
        {"y = -10", -10, Range(1, 20), 10},
        {"y = 0: rows 1 to H", 0, Range(1, H), 0},
        {"y = 1: rows 1 to H as well", 1, Range(1, H), 0},
        {"y = 2", 2, Range(2, H + 1), -1},
    };
    for (const Case& c : cases) {
        ClearBackbuf();
        const int locksBefore = testbackend::CallCount(Op::Lock);
        // The reflection's topmost row would be 298 - y - 29, at least 267 here, so lit rows come
        // from the picture alone. A picture wholly above the screen still counts as success.
        ASSERT_TRUE(DrawBubble(100, c.y, 149, 2 * 149 + 1 - c.y, surfaces.bubble[0], H)) << c.name;
        const int locks = testbackend::CallCount(Op::Lock) - locksBefore;
        const Picture screen = Read(surfaces.backbuf);
        EXPECT_EQ(LitRows(screen), c.rows) << c.name;
        if (c.sourceOnRow1 >= 0) {
            EXPECT_EQ(screen.At(100, 1), BlendHalf(RowColour(c.sourceOnRow1), 0)) << c.name;
        }
        EXPECT_EQ(locks, c.rows.empty() ? 0 : 2)
            << c.name << ": one lock pair, or none when above the screen";
        if (!c.rows.empty()) {
            // The picture starts at x = 100 and is 31 columns wide, so its last column is 130.
            EXPECT_EQ(screen.At(99, c.rows.front()), 0u) << c.name << ": left of the picture";
            EXPECT_EQ(screen.At(131, c.rows.front()), 0u) << c.name << ": right of the picture";
            EXPECT_NE(screen.At(130, c.rows.front()), 0u) << c.name << ": picture's last column";
        }
    }
}

TEST_F(BubbleDrawingTest, ReflectionMirrorsThePictureAboutTheWaterLine)
{
    const int32_t H = 30, baseY = 149;
    struct Case {
        const char* name;
        int32_t risen;  // steps since the start
        std::vector<int32_t> rows;
    };
    // Risen 10 means y = 139 and mirrorY = 160: source rows 0 to 10 fill 139 to 149, and mirrored
    // they fill 159 up to 149. While the picture is still emerging its reflection may reach row
    // 176; from risen 29 on the limit is 175.
    const Case cases[] = {
        {"at its start one row, on the water line", 0, {149}},
        {"risen 10: picture 139-149, reflection 149-159", 10, Range(139, 159)},
        {"risen 28: the reflection reaches row 176", 28, Range(121, 176)},
        {"risen 29: clear of the water line, reflection ends on 175", 29, Range(120, 175)},
        {"risen 40: the reflection shrinks from below", 40,
         [] {
             // The reflection would span 160 to 189 and is cut after 175; rows 139 to 159, between
             // it and the picture, stay black.
             std::vector<int32_t> rows = Range(109, 138);
             for (int32_t y = 160; y <= 175; ++y)
                 rows.push_back(y);
             return rows;
         }()},
        {"risen 56: reflection gone", 56, Range(93, 122)},
    };
    for (const Case& c : cases) {
        ClearBackbuf();
        const int32_t y = baseY - c.risen, mirrorY = baseY + 1 + c.risen;
        ASSERT_TRUE(DrawBubble(200, y, baseY, mirrorY, surfaces.bubble[0], H)) << c.name;
        const Picture screen = Read(surfaces.backbuf);
        EXPECT_EQ(LitRows(screen), c.rows) << c.name;
        for (int32_t row : c.rows) {
            const int32_t pictureRow = row - y;           // the picture draws source row s on y + s
            const int32_t mirrorRow = mirrorY - 1 - row;  // the reflection draws it on mirrorY - 1 - s
            // Built in drawing order, half first and then a quarter over it, because the water
            // line can receive both. At risen 0, row 149 gets source row 0 twice: green 64 gives
            // 32, then 32 + (64 - 32) / 4 = 40.
            uint32_t want = 0;
            if (row <= baseY)
                want = BlendHalf(RowColour(pictureRow), want);
            if (row >= baseY && mirrorRow >= 0 && mirrorRow < H)
                want = BlendQuarter(RowColour(mirrorRow), want);
            EXPECT_EQ(screen.At(215, row), want) << c.name << ", row " << row;
        }
    }
}

TEST_F(BubbleDrawingTest, ARisingBubbleStaysInsideTheLogoFromStartToRestart)
{
    // Every size from every water line, every step up to -31: nothing lands on
    // row 0, below row 176, or beside the picture's columns.
    for (int32_t kind = 0; kind < 4; ++kind) {
        SurfaceDesc desc{};
        ASSERT_EQ(GetSurfaceDesc(surfaces.bubble[kind], &desc), DD_OK);
        // BACKBUF is not cleared between steps, so one check per kind covers the union of 30 water
        // lines. A bubble from 149 is drawn 181 times, down to y = -31.
        for (int32_t baseY = 120; baseY <= 149; ++baseY)
            for (int32_t y = baseY; y >= -31; --y)
                ASSERT_TRUE(
                    DrawBubble(10, y, baseY, 2 * baseY + 1 - y, surfaces.bubble[kind], BUBBLE_HEIGHT[kind]));
        const Picture screen = Read(surfaces.backbuf);
        for (int32_t y = 0; y < 480; ++y)
            for (int32_t x = 0; x < 640; ++x) {
                const bool inside = y >= 1 && y <= 176 && x >= 10 && x < 10 + desc.width;
                if (!inside) {
                    ASSERT_EQ(screen.At(x, y), 0u) << "kind " << kind << " at (" << x << ", " << y << ")";
                }
            }
        // Only the 30-row picture reaches row 176, while it emerges; once clear, every reflection ends on
        // 175.
        EXPECT_EQ(screen.At(10, 176) != 0, kind == 0) << "kind " << kind << " on row 176";
        EXPECT_NE(screen.At(10, 175), 0u) << "kind " << kind << " on row 175";
        ClearBackbuf();
    }
}

TEST_F(BubbleDrawingTest, BlackPicturePixelsLeaveTheScreenAsItWas)
{
    Picture picture = Read(surfaces.bubble[3]);
    for (int32_t s = 0; s < picture.height; ++s)
        picture.pixels[static_cast<size_t>(s) * picture.width + 4] = 0;
    Write(surfaces.bubble[3], picture);
    ASSERT_EQ(Blt(surfaces.backbuf, nullptr, DDBLT_COLORFILL, 0x00808080), DD_OK);
    // Risen 5 from 140: picture rows 135-140 at 50 %, reflection rows 140-145 at 25 %.
    ASSERT_TRUE(DrawBubble(300, 135, 140, 146, surfaces.bubble[3], 14));
    const Picture screen = Read(surfaces.backbuf);
    for (int32_t row = 135; row <= 145; ++row) {
        // The blackened column 4 falls on 300 + 4 = 304 and must keep the grey exactly. Its
        // neighbour must change: green 64 over 128 gives 96 by half and 112 by a quarter.
        EXPECT_EQ(screen.At(304, row), 0x00808080u) << "row " << row;
        EXPECT_NE(screen.At(303, row), 0x00808080u) << "row " << row;
    }
}

TEST_F(BubbleDrawingTest, FailedLocksAreGivenBackAndTheDrawingFails)
{
    struct Case {
        const char* name;
        int lockSuccesses;
    };
    for (const Case c : {Case{"BACKBUF's lock", 0}, Case{"the bubble's lock", 1}}) {
        // The fault counts from here. BACKBUF is locked first, so with one success allowed it is
        // the bubble's lock that fails, and DrawBubble must release BACKBUF before it returns
        // false.
        testbackend::FailAfter(Op::Lock, c.lockSuccesses);
        EXPECT_FALSE(DrawBubble(100, 100, 140, 181, surfaces.bubble[0], 30)) << c.name;
        void* first = nullptr;
        int32_t pitch = 0;
        // The fault strikes once, so this lock has to succeed unless DrawBubble left the surface
        // locked.
        ASSERT_EQ(Lock(surfaces.backbuf, DDLOCK_WAIT, &first, &pitch), DD_OK)
            << c.name << ": BACKBUF unlocked";
        Unlock(surfaces.backbuf);
        ASSERT_EQ(Lock(surfaces.bubble[0], DDLOCK_WAIT, &first, &pitch), DD_OK)
            << c.name << ": bubble unlocked";
        Unlock(surfaces.bubble[0]);
    }
}

TEST_F(BubbleDrawingTest, OnlyRisingBubblesOnTheScreenAreDrawnEachWithOneLockPair)
{
    // The bubbles differ in kind and x only: risen 10 from 140, with mirrorY 2 * 140 + 1 - 130 =
    // 151. Spacing them 70 columns apart ties a screen column to one bubble.
    for (int32_t i = 0; i < BUBBLE_COUNT; ++i)
        bubbles[i] = Bubble{i % 4, 20 + 70 * i, 130, 140, 151, 0};
    bubbles[2].delay = 5;                            // waiting
    bubbles[5].y = -BUBBLE_HEIGHT[bubbles[5].kind];  // gone above the screen
    const int before = testbackend::CallCount(Op::Lock);
    ASSERT_TRUE(DrawBubbles());
    EXPECT_EQ(testbackend::CallCount(Op::Lock) - before, 2 * 6);
    const Picture screen = Read(surfaces.backbuf);
    EXPECT_NE(screen.At(20 + 70 * 1 + 3, 135), 0u) << "bubble 1 drawn";
    EXPECT_EQ(screen.At(20 + 70 * 2 + 3, 135), 0u) << "bubble 2 still waiting";

    // Three locks succeed: both for bubble 0 and BACKBUF's for bubble 1. The fourth, on bubble 1's
    // own surface, fails.
    testbackend::FailAfter(Op::Lock, 3);
    const int failingFrom = testbackend::CallCount(Op::Lock);
    EXPECT_FALSE(DrawBubbles());
    EXPECT_EQ(testbackend::CallCount(Op::Lock) - failingFrom, 4) << "stopped at the second bubble";
}

// The bubble arrays are globals that outlive a test, so SetUp zeroes the step times and the tests
// fill in the bubbles they look at.
class BubbleMotionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        testbackend::SetClock(START_CLOCK);
        std::fill(std::begin(bubbleStepTime), std::end(bubbleStepTime), 0u);
    }
    void TearDown() override { testbackend::Reset(); }
};

struct Span {
    // The ends start inverted, low above high, so the first Add sets both.
    int32_t low = 1 << 30, high = -(1 << 30);
    void Add(int32_t v)
    {
        low = std::min(low, v);
        high = std::max(high, v);
    }
};

TEST_F(BubbleMotionTest, SeedsAndRestartsSpanTheirRanges)
{
    Span kind, x, seedY, restartY, delay, interval;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        // Seeding draws on the clock, so 400 fixed clock values give 400 repeatable seeds, or 3200
        // first bubbles and as many restarts.
        testbackend::SetClock(seed * 7919u);
        SeedBubbles();
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
            const Bubble& b = bubbles[i];
            kind.Add(b.kind);
            x.Add(b.x);
            seedY.Add(b.y);
            delay.Add(b.delay);
            interval.Add(static_cast<int32_t>(bubbleStepInterval[i]));
            ASSERT_EQ(b.baseY, b.y);
            ASSERT_EQ(b.mirrorY, b.y + 1);
        }
        // Every bubble past the restart row starts again on its next step.
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
            // -31 is the last row of a rise. A step time of 0 makes the next step due, since the
            // smallest clock here is 7919 ms and the longest interval 59.
            bubbles[i] = Bubble{0, 10, -31, 140, 312, 0};
            bubbleStepTime[i] = 0;
        }
        MoveBubbles();
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
            const Bubble& b = bubbles[i];
            restartY.Add(b.y);
            kind.Add(b.kind);
            x.Add(b.x);
            delay.Add(b.delay);
            interval.Add(static_cast<int32_t>(bubbleStepInterval[i]));
            ASSERT_EQ(b.baseY, b.y);
            ASSERT_EQ(b.mirrorY, b.y + 1);
        }
    }
    struct Range {
        const char* name;
        Span span;
        int32_t low, high;
    };
    for (const Range& r : {Range{"kind", kind, 0, 3}, Range{"x", x, 10, 599},
                           Range{"first rows", seedY, 140, 149}, Range{"restart rows", restartY, 120, 139},
                           Range{"delay", delay, 0, 199}, Range{"step interval", interval, 20, 59}}) {
        // The ends are compared exactly, so a range drawn too narrow fails as well as one too
        // wide.
        EXPECT_EQ(r.span.low, r.low) << r.name;
        EXPECT_EQ(r.span.high, r.high) << r.name;
    }
}

TEST_F(BubbleMotionTest, SeedingDependsOnTheClockOnly)
{
    testbackend::SetClock(4242);
    SeedBubbles();
    std::vector<int32_t> first;
    for (const Bubble& b : bubbles)
        first.insert(first.end(), {b.kind, b.x, b.y, b.delay});
    // This draw moves the generator on; the second run can match the first only if SeedBubbles
    // seeds it afresh from the clock.
    crt::rand();
    testbackend::SetClock(4242);
    SeedBubbles();
    std::vector<int32_t> second;
    for (const Bubble& b : bubbles)
        second.insert(second.end(), {b.kind, b.x, b.y, b.delay});
    EXPECT_EQ(first, second);
}

TEST_F(BubbleMotionTest, EachBubbleStepsOnItsOwnTimerOncePerCall)
{
    for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
        bubbles[i] = Bubble{1, 50, 100, 140, 181, 0};
        bubbleStepInterval[i] = 20 + static_cast<uint32_t>(i);
        bubbleStepTime[i] = START_CLOCK;
    }
    bubbles[7].delay = 2;
    struct Step {
        const char* name;
        uint32_t advance;
        int32_t wantY[BUBBLE_COUNT];
        int32_t wantDelay7;
    };
    // The advances add up, and a step needs more than the interval. Bubble 0 (20 ms) moves at 21
    // and its time restarts, so at 22 only bubble 1 (21 ms) moves. The minute's gap earns one step
    // each, with no catching up. Bubble 7 spends its step on the delay, 2 to 1, and keeps its row.
    const Step steps[] = {
        {"20 ms: bubble 0's interval, not more", 20, {100, 100, 100, 100, 100, 100, 100, 100}, 2},
        {"21 ms: bubble 0 steps", 1, {99, 100, 100, 100, 100, 100, 100, 100}, 2},
        {"22 ms: bubble 1 steps; bubble 0 waits again", 1, {99, 99, 100, 100, 100, 100, 100, 100}, 2},
        {"a minute later: one step each, delay counts down", 60000, {98, 98, 99, 99, 99, 99, 99, 100}, 1},
    };
    for (const Step& s : steps) {
        testbackend::AdvanceClock(s.advance);
        MoveBubbles();
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i)
            EXPECT_EQ(bubbles[i].y, s.wantY[i]) << s.name << ", bubble " << i;
        EXPECT_EQ(bubbles[7].delay, s.wantDelay7) << s.name;
    }
    for (const Bubble& b : bubbles)
        EXPECT_EQ(b.mirrorY, 2 * b.baseY + 1 - b.y);
}

TEST_F(BubbleMotionTest, ABubbleRisesToMinus31BeforeItStartsAgain)
{
    // mirrorY is 2 * 130 + 1 - (-29) = 290. Each advance of 21 ms below is just over the 20 ms
    // interval.
    bubbles[0] = Bubble{3, 50, -29, 130, 2 * 130 + 1 + 29, 0};
    bubbleStepInterval[0] = 20;
    std::vector<int32_t> ys;
    for (int n = 0; n < 4; ++n) {
        testbackend::AdvanceClock(21);
        MoveBubbles();
        ys.push_back(bubbles[0].y);
    }
    EXPECT_EQ(ys[0], -30);
    EXPECT_EQ(ys[1], -31);
    // The restart comes on the step after -31, not on reaching it. The fourth value goes unchecked
    // because the new bubble has a random delay and interval.
    EXPECT_GE(ys[2], 120) << "started again";
    EXPECT_LE(ys[2], 139);
}

}  // namespace
