// Frame composition on the test backend with its settable clock: the layers of a
// presented frame, the text window's timeline, the credits bar, the frame-rate
// counter, restore after a lost display, and every failure of a frame.
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/shell.h"
#include "effects/bubbles.h"
#include "effects/frame.h"
#include "platform/clock.h"
#include "tests/display/picture_fixture.h"

namespace {

using namespace picturetest;
using testbackend::Op;

// Runs whole frames on the test backend and checks both the shared timeline and the presented
// pixels. The fixture builds the display, parks the bubbles and keeps copies of the source
// pictures, from which the tests work out what a pixel must be. Frame moves the clock and renders
// once, and at this length one call is one text-window step, so tests can count steps in frames.
// The failure tests first reach a frame that draws all its layers, then arm a fault: ComposeFrame
// shows what the user is told, RenderFrame what the frame hands up.
constexpr uint32_t FRAME_MS = 11;  // the window timer fires every frame, the credits timer every sixth

uint32_t GradientColour(int32_t row)
{
    // A row of the gradient holds red, green and blue in that order; this is the expected colour
    // of the credits picture wherever no caption covers it.
    return Rgb(creditsGradient[row][0], creditsGradient[row][1], creditsGradient[row][2]);
}

class FrameTest : public ShellReady {
protected:
    void SetUp() override
    {
        ShellReady::SetUp();
        Build();
        HideBubbles();
        logo = Read(surfaces.logo);
        border = Read(surfaces.border);
        topic = Read(surfaces.topic);
        fontbuf = Read(surfaces.fontbuf);
        fps = Read(surfaces.fps);
    }

    // Bubbles that wait for ever, so that the layers under them can be checked exactly.
    static void HideBubbles()
    {
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
            // A step of a waiting bubble only takes one off its delay, so a delay of 1 << 30
            // outlasts any test here, even when the timer fires.
            bubbles[i] = Bubble{0, 10, 140, 140, 141, 1 << 30};
            bubbleStepInterval[i] = 1u << 30;
        }
    }

    void Frame(uint32_t advance = FRAME_MS)
    {
        testbackend::AdvanceClock(advance);
        const FrameFailure failure = RenderFrame(ShellHost());
        // A fatal assertion leaves only this helper, not the test that called it. Loops around
        // Frame therefore check HasFatalFailure themselves.
        ASSERT_FALSE(failure) << failure.message;
    }

    // Frames until the next page has started (its first frame included); false if none starts.
    bool RunToNextPage(int limit = 700)
    {
        // A page start moves nextPageRow on, so a change marks the first frame of a page. A page
        // takes 661 frames, which the default limit of 700 covers with some to spare.
        const int32_t next = timeline.nextPageRow;
        for (int i = 0; i < limit; ++i) {
            Frame();
            if (HasFatalFailure())
                return false;
            if (timeline.nextPageRow != next)
                return true;
        }
        return false;
    }

    // What the window must show: FONTBUF rows top..bottom-1 keyed over the band at windowY.
    uint32_t WindowPixel(const FrameTimeline& t, int32_t x, int32_t y) const
    {
        // Maps a screen row back to its FONTBUF row. On the second page with ten rows wiped,
        // windowTop is 190 and windowY 263, so screen row 263 shows row 190. Text pixels of 0 are
        // transparent and fall through to the band.
        const int32_t row = y - t.windowY + t.windowTop;
        if (x >= 40 && x < 600 && row >= t.windowTop && row < t.windowBottom && fontbuf.At(x - 40, row) != 0)
            return fontbuf.At(x - 40, row);
        return border.At(x, y - 230);
    }

    Picture logo, border, topic, fontbuf, fps;
};

TEST_F(FrameTest, FirstFrameStartsPageOneAndShowsNoText)
{
    // The clock stands still, yet the timers fire: the first frame steps them without waiting for
    // an interval.
    Frame(0);
    const FrameTimeline& t = timeline;
    EXPECT_EQ(t.creditsState, 1);
    EXPECT_EQ(t.nextPageRow, 180);
    EXPECT_EQ(t.windowTop, 0);
    EXPECT_EQ(t.windowBottom, 1) << "the first reveal step comes after the window copy";
    EXPECT_EQ(t.framesPerSecond, 0u) << "the first frame closes a measurement";
    EXPECT_EQ(t.fpsTimeBase, START_CLOCK);

    const Picture screen = Presented();
    ASSERT_EQ(screen.height, 480);
    for (int32_t y = 0; y < 480; ++y)
        for (int32_t x = 0; x < 640; ++x) {
            // Black is the default, so the gaps between the layers and the columns beside the
            // topic are checked as well.
            uint32_t want = 0;
            if (y <= 176)
                want = logo.At(x, y);
            else if (y >= 192 && y <= 217 && x >= 12 && x < 628)
                want = topic.At(x - 12, y - 192);
            else if (y >= 230 && y <= 450)
                want = border.At(x, y - 230);
            ASSERT_EQ(screen.At(x, y), want) << "(" << x << ", " << y << ")";
        }
}

TEST_F(FrameTest, TheLayersLieWhereTheyBelongAndTheTopicIsOnBlack)
{
    Frame(0);
    const Picture screen = Presented();
    struct Cell {
        const char* name;
        int32_t x, y;
        uint32_t want;
    };
    // Several colours are written out here instead of being read from the built pictures, so a
    // picture built wrongly fails too.
    const Cell cells[] = {
        {"logo's last row", 639, 176, logo.At(639, 176)},
        {"black gap below the logo", 320, 177, 0},
        {"topic's first column", 12, 192, topic.At(0, 0)},
        {"left of the topic", 11, 200, 0},
        {"right of the topic", 628, 200, 0},
        {"black gap above the band", 320, 229, 0},
        {"band's first gradient row", 320, 230, Rgb(46, 46, 46)},
        {"band's last gradient row", 0, 450, Rgb(18, 23, 48)},
        {"middle fill", 320, 300, BORDER_FILL_COLOUR},
        {"below the band, no bar yet", 320, 451, 0},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(screen.At(c.x, c.y), c.want) << c.name;
}

TEST_F(FrameTest, APageIs661WindowStepsThroughRevealHoldWipeAndPause)
{
    struct Expect {
        const char* name;
        int steps;  // window steps since the page began, one per frame
        int32_t top, bottom, windowY, revealY, hold, pause;
        bool done, growing;
    };
    // A page is 180 reveal steps, 250 holds, 180 wipe steps, 50 pauses and one step that sets
    // pageDone: 661 in all. The reveal moves windowBottom and revealY; the wipe moves windowTop
    // and windowY together. Step 662 starts the next page, putting windowY back to 253 and the
    // counters to 0.
    const Expect expected[] = {
        {"first reveal step", 1, 0, 1, 253, 254, 0, 0, false, true},
        {"revealed", 180, 0, 180, 253, 433, 0, 0, false, true},
        {"first hold step", 181, 0, 180, 253, 433, 1, 0, false, true},
        {"held", 430, 0, 180, 253, 433, 250, 0, false, true},
        {"first wipe step turns the bar", 431, 1, 180, 254, 433, 250, 0, false, false},
        {"wiped", 610, 180, 180, 433, 433, 250, 0, false, false},
        {"first pause step", 611, 180, 180, 433, 433, 250, 1, false, false},
        {"paused", 660, 180, 180, 433, 433, 250, 50, false, false},
        {"done", 661, 180, 180, 433, 433, 250, 50, true, false},
        {"next page's first step", 662, 180, 181, 253, 254, 0, 0, false, true},
    };
    int steps = 0;
    for (const Expect& e : expected) {
        // The steps run on from one entry to the next, so the table has to stay in ascending
        // order.
        while (steps < e.steps) {
            Frame();
            ASSERT_FALSE(HasFatalFailure());
            ++steps;
        }
        const FrameTimeline& t = timeline;
        EXPECT_EQ(t.windowTop, e.top) << e.name;
        EXPECT_EQ(t.windowBottom, e.bottom) << e.name;
        EXPECT_EQ(t.windowY, e.windowY) << e.name;
        EXPECT_EQ(t.revealY, e.revealY) << e.name;
        EXPECT_EQ(t.holdCount, e.hold) << e.name;
        EXPECT_EQ(t.pauseCount, e.pause) << e.name;
        EXPECT_EQ(t.pageDone, e.done) << e.name;
        EXPECT_EQ(t.creditsGrowing, e.growing) << e.name;
    }
    EXPECT_EQ(timeline.nextPageRow, 360);
}

TEST_F(FrameTest, TheTextStaysInPlaceWhileItIsRevealedAndWiped)
{
    Frame();
    for (int steps = 2; steps <= 661; ++steps) {
        // The loop ends at 661 because frame 662 starts a new page before the copy, and the
        // timeline saved here would no longer be the one copied. In a wipe step, windowTop 0 to 1
        // and windowY 253 to 254 leave FONTBUF row 1 on screen row 254.
        const FrameTimeline atCopy = timeline;  // the copy comes before this frame's step
        Frame();
        ASSERT_FALSE(HasFatalFailure());
        // Comparing a whole band is 221 * 640 pixels, so only multiples of 60 and the first hold,
        // wipe and pause steps are looked at.
        if (steps % 60 != 0 && steps != 181 && steps != 431 && steps != 611)
            continue;
        const Picture screen = Presented();
        for (int32_t y = 230; y <= 450; ++y)
            for (int32_t x = 0; x < 640; ++x)
                ASSERT_EQ(screen.At(x, y), WindowPixel(atCopy, x, y))
                    << "step " << steps << " at (" << x << ", " << y << ")";
    }
}

TEST_F(FrameTest, PagesCycleThroughTheSixPagesAndTheCreditsStatesEndAtFive)
{
    std::vector<int32_t> pageRows;
    std::vector<int> states;
    int barFramesOutsideStates2To4 = 0;
    Frame(0);
    for (int frame = 0; pageRows.size() < 13; ++frame) {
        if (frame > 0)
            Frame();
        ASSERT_FALSE(HasFatalFailure());
        // The first test alone would also match near the end of a wipe, with one row left, but
        // revealY is 433 by then. 254 belongs to the first reveal step, so a page is recorded
        // once.
        if (timeline.windowBottom == timeline.windowTop + 1 && timeline.revealY == 254) {
            pageRows.push_back(timeline.windowTop);
            states.push_back(timeline.creditsState);
        }
        // Outside the credits pages the rows below the band stay black.
        if (timeline.creditsState == 1 || timeline.creditsState == 5) {
            // States 2 to 4 are the pages with a credits bar. After the first round the state
            // stays at 5, so the later rounds must show none.
            const Picture screen = Presented();
            for (int32_t y = 451; y < 480; ++y)
                barFramesOutsideStates2To4 += screen.At(320, y) != 0;
        }
    }
    EXPECT_EQ(pageRows, (std::vector<int32_t>{0, 180, 360, 540, 720, 900, 0, 180, 360, 540, 720, 900, 0}));
    EXPECT_EQ(states, (std::vector<int>{1, 2, 3, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5}));
    EXPECT_EQ(barFramesOutsideStates2To4, 0);
}

TEST_F(FrameTest, EachCreditsPageCopiesItsCaptionIntoTheBar)
{
    struct Caption {
        const char* name;
        Surface* surface;
        int32_t x, width;
    };
    // The captions belong to the second, third and fourth page, in this order. They are centred on
    // 640 columns: 165 + 310 + 165 = 640, with C_MUSIC one column off, 134 + 371 + 135.
    const Caption captions[] = {
        {"C_CODE", surfaces.cCode, 165, 310},
        {"C_GRAFIK", surfaces.cGrafik, 141, 358},
        {"C_MUSIC", surfaces.cMusic, 134, 371},
    };
    Frame(0);
    for (const Caption& c : captions) {
        ASSERT_TRUE(RunToNextPage()) << c.name;
        const Picture credits = Read(surfaces.credits);
        const Picture caption = Read(c.surface);
        for (int32_t y = 0; y < 17; ++y)
            for (int32_t x = 0; x < c.width; ++x)
                ASSERT_EQ(credits.At(c.x + x, 3 + y), caption.At(x, y))
                    << c.name << " at (" << x << ", " << y << ")";
        EXPECT_EQ(credits.At(c.x - 1, 10), GradientColour(10)) << c.name << ": left of it the gradient";
        EXPECT_EQ(credits.At(c.x + c.width, 10), GradientColour(10))
            << c.name << ": right of it the gradient";
        EXPECT_EQ(credits.At(c.x, 2), GradientColour(2)) << c.name << ": above it the gradient";
    }
}

TEST_F(FrameTest, TheBarGrowsFromOneTo23RowsAndShrinksBackLeavingBlackBehind)
{
    for (uint32_t frameMs : {FRAME_MS, 61u}) {  // 61 ms: the bar moves in every frame
        SCOPED_TRACE(std::to_string(frameMs) + " ms frames");
        // The fixture is run again by hand to give the second frame length a fresh timeline and
        // display.
        TearDown();
        SetUp();
        Frame(0);
        Frame(frameMs);
        while (timeline.creditsState != 2) {
            testbackend::AdvanceClock(frameMs);
            // RenderFrame is called directly so that a failure ends the test here; inside Frame it
            // would only leave the helper, and this loop might never end.
            ASSERT_FALSE(RenderFrame(ShellHost()));
        }
        const Picture credits = Read(surfaces.credits);
        std::vector<int32_t> heights;
        while (timeline.creditsState == 2) {
            heights.push_back(timeline.creditsBarHeight);
            const Picture screen = Presented();
            const int32_t h = timeline.creditsBarHeight;
            for (int32_t y = 451; y < 480; ++y) {
                // The bar stands on the bottom edge and shows the top rows of CREDITS: at height
                // 23, screen row 457 shows row 0 and row 479 shows row 22. The height is read
                // after the frame, so the bar must be stepped before it is drawn, unlike the text
                // window.
                const uint32_t want = y >= 480 - h ? credits.At(320, y - (480 - h)) : 0;
                ASSERT_EQ(screen.At(320, y), want) << "height " << h << ", row " << y;
            }
            testbackend::AdvanceClock(frameMs);
            ASSERT_FALSE(RenderFrame(ShellHost()));
        }
        // One row per step up to 23, held, then down to 1 and held at 1.
        ASSERT_FALSE(heights.empty());
        EXPECT_EQ(heights.front(), 1);
        size_t i = 0;
        // Follows the rise and the hold, so i ends on the last frame before the height falls.
        // Frames between two bar steps repeat a height, hence a difference of 0 or 1.
        while (i + 1 < heights.size() && heights[i + 1] >= heights[i]) {
            ASSERT_LE(heights[i + 1] - heights[i], 1);
            ++i;
        }
        EXPECT_EQ(heights[i], 23) << "grown";
        while (i + 1 < heights.size()) {
            ASSERT_LE(heights[i + 1], heights[i]);
            ASSERT_GE(heights[i + 1], heights[i] - 1);
            ++i;
        }
        EXPECT_EQ(heights.back(), 1) << "shrunk";
    }
}

TEST_F(FrameTest, TheFirstFrameStepsEveryTimerWhereverTheClockCountsFrom)
{
    struct Origin {
        const char* name;
        uint32_t clock;
    };
    // Elapsed time has to be taken as an unsigned difference. 2'160'000'000 is above 2^31 and
    // would be negative as a signed number; 0xFFFFF000 lies 4096 ms before the wrap.
    const Origin origins[] = {
        {"an hour after system start", 3'600'000u},
        {"25 days after: the top bit is set", 2'160'000'000u},
        {"just before the clock wraps", 0xFFFFF000u},
        {"just after it wrapped", 200u},
    };
    for (const Origin& o : origins) {
        SCOPED_TRACE(o.name);
        TearDown();
        SetUp();
        // The clock is moved after SetUp and before SeedBubbles, so that the bubbles are seeded at
        // this origin; seeding also replaces the parked ones.
        testbackend::SetClock(o.clock);
        SeedBubbles();
        Bubble seeded[BUBBLE_COUNT];
        std::copy(std::begin(bubbles), std::end(bubbles), seeded);
        testbackend::AdvanceClock(3000);  // start delay and the first music
        Frame(0);
        EXPECT_EQ(timeline.windowBottom, 1) << "window stepped";
        EXPECT_EQ(timeline.framesPerSecond, 0u);
        EXPECT_EQ(timeline.fpsTimeBase, o.clock + 3000u) << "a measurement closed";
        for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
            // A step either counts the delay down or raises the bubble, not both. First rows are
            // 140 to 149, so no bubble can restart here.
            if (seeded[i].delay > 0) {
                EXPECT_EQ(bubbles[i].delay, seeded[i].delay - 1) << "bubble " << i;
            } else {
                EXPECT_EQ(bubbles[i].y, seeded[i].y - 1) << "bubble " << i;
            }
        }
        // Only 11 ms pass before the next frame, less than the bar's interval. The bar steps all
        // the same, because its timer has not been started while the state was 1.
        timeline.creditsState = 2;
        Frame();
        EXPECT_EQ(timeline.creditsBarHeight, 2) << "bar stepped";
        for (int i = 0; i < 10; ++i)
            Frame();
        EXPECT_EQ(timeline.windowBottom, 12) << "and goes on";
    }
}

TEST_F(FrameTest, TimersFireOnlyAfterMoreThanTheirInterval)
{
    Frame(0);
    timeline.creditsState = 2;
    // Both timers are set to the same start, so the advances below can be added up from
    // START_CLOCK.
    timeline.creditsStepTime = timeline.pageStepTime = START_CLOCK;
    struct Step {
        const char* name;
        uint32_t advance;
        int32_t bottom, barHeight;
    };
    // The window needs more than 10 ms and the bar more than 60. The third advance brings the bar
    // to 10 + 1 + 49 = 60, still waiting, while the window steps for its 49. One more millisecond
    // moves the bar, and the window waits after 1.
    const Step steps[] = {
        {"10 ms: the window waits", 10, 1, 1},
        {"11 ms: one window step", 1, 2, 1},
        {"60 ms since the bar's last step: it waits", 49, 3, 1},
        {"61 ms: one bar step", 1, 3, 2},
    };
    for (const Step& s : steps) {
        Frame(s.advance);
        EXPECT_EQ(timeline.windowBottom, s.bottom) << s.name;
        EXPECT_EQ(timeline.creditsBarHeight, s.barHeight) << s.name;
    }
}

TEST_F(FrameTest, AfterALongPauseEachTimerMakesOneStepNotABurst)
{
    struct Case {
        const char* name;
        uint32_t pauseMs;
    };
    // The second pause is 2^31 + 5 ms, which a signed difference would turn negative, stopping the
    // timers.
    const Case cases[] = {
        {"ten minutes minimised", 10 * 60 * 1000},
        {"over 24.8 days minimised", 0x80000000u + 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        timeline = FrameTimeline{};
        Frame(0);
        while (timeline.creditsState != 2)
            ASSERT_TRUE(RunToNextPage());
        // Twenty frames bring the reveal and the bar well under way but short of their limits of
        // 180 and 23 rows, so one more step of each can be seen.
        for (int i = 0; i < 20; ++i)
            Frame();
        bubbles[0] = Bubble{1, 300, 130, 140, 151, 0};
        bubbleStepInterval[0] = 30;
        bubbleStepTime[0] = timeGetTime();
        const FrameTimeline before = timeline;
        Frame(c.pauseMs);
        EXPECT_EQ(timeline.windowBottom, before.windowBottom + 1);
        EXPECT_EQ(timeline.creditsBarHeight, before.creditsBarHeight + 1);
        EXPECT_EQ(bubbles[0].y, 129);
        EXPECT_EQ(timeline.frameCount, 0u) << "the pause closes a frame-rate measurement";
        Frame(31);  // and the timers go on from there
        EXPECT_EQ(bubbles[0].y, 128);
    }
}

TEST_F(FrameTest, FrameRateIsMeasuredOverEachSecond)
{
    Frame(0);
    EXPECT_EQ(timeline.framesPerSecond, 0u);
    // A hundred frames of 10 ms make exactly 1000 ms, which does not close the second. The next
    // one does at 1010 ms: 101 * 1000 / 1010 = 100 frames per second.
    for (int i = 0; i < 100; ++i)
        Frame(10);
    EXPECT_EQ(timeline.frameCount, 100u) << "1000 ms are not more than a second";
    Frame(10);
    EXPECT_EQ(timeline.framesPerSecond, 101u * 1000u / 1010u);
    EXPECT_EQ(timeline.frameCount, 0u);
}

TEST_F(FrameTest, CounterShowsThreeDigitsWithLeadingZerosUpTo999)
{
    struct Case {
        const char* name;
        uint32_t rate;
        bool shown;
        uint32_t digits[3];
    };
    const Case cases[] = {
        {"0", 0, true, {0, 0, 0}},
        {"7", 7, true, {0, 0, 7}},
        {"60", 60, true, {0, 6, 0}},
        {"999", 999, true, {9, 9, 9}},
        {"1000: not drawn, label included", 1000, false, {}},
        {"hidden", 60, false, {}},
    };
    Frame(0);
    for (const Case& c : cases) {
        // The case of 1000 has the counter switched on and must still show nothing, so it tests
        // the limit; the last case tests the switch.
        showFps = c.shown || c.rate >= 1000;
        timeline.framesPerSecond = c.rate;
        timeline.fpsTimeBase = timeGetTime();  // no measurement closes in the next frame
        Frame();
        const Picture screen = Presented();
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t x = 0; x < 70; ++x) {
                uint32_t want = logo.At(1 + x, 1 + y);
                if (c.shown) {
                    // In the FPS picture the label fills columns 0 to 39 and the ten digits start
                    // at column 70, ten columns each. At rate 60, x = 50 is the tens place with
                    // digit 6: 70 + 60 + 0 = column 130. Pixels of 0 let the logo through.
                    const int32_t column =
                        x < 40 ? x : 70 + 10 * static_cast<int32_t>(c.digits[(x - 40) / 10]) + (x - 40) % 10;
                    if (fps.At(column, y) != 0)
                        want = fps.At(column, y);
                }
                ASSERT_EQ(screen.At(1 + x, 1 + y), want) << c.name << " at (" << x << ", " << y << ")";
            }
    }
}

// A frame in the middle of the second page: the bar, the window, the counter and one bubble all drawn.
class FrameFailureTest : public FrameTest {
protected:
    void PrepareBusyFrame()
    {
        Frame(0);
        ASSERT_TRUE(RunToNextPage());
        // A hundred frames into the page the text is partly revealed and the bar partly grown, so
        // each has something to copy.
        for (int i = 0; i < 100; ++i)
            Frame();
        showFps = true;
        bubbles[0] = Bubble{0, 100, 100, 140, 181, 0};
    }
};

TEST_F(FrameFailureTest, EveryFailingStepReportsItsMessageAndNothingIsFlipped)
{
    struct Fault {
        const char* name;
        Op op;
        int within;  // calls of op in this frame before the failing one
        bool pageStart;
        std::vector<std::string> messages;
    };
    // The number is the position among the frame's BltFast calls: logo, bar, band, topic, text
    // window, three digits, counter. A caption is copied before the text window and takes place 4
    // when a page starts. Adding, dropping or moving a copy in RenderFrame shifts these numbers.
    const Fault faults[] = {
        {"logo", Op::BltFast, 0, false, {"LOGO->BACKBUF copy error!"}},
        {"credits bar", Op::BltFast, 1, false, {"CREDITS->BACKBUF copy error!"}},
        {"band", Op::BltFast, 2, false, {"BORDER->BACKBUF copy error!"}},
        {"topic", Op::BltFast, 3, false, {"TOPIC->BACKBUF copy error!"}},
        {"bubble's lock", Op::Lock, 0, false, {"BUBBLE->BACKBUF copy error!"}},
        {"caption at the page start", Op::BltFast, 4, true, {"GFX->CREDITS copy error!"}},
        {"text window", Op::BltFast, 4, false, {"FONT->BACBUF copy error!"}},
        {"hundreds digit", Op::BltFast, 5, false, {"GFX->FPS copy error!"}},
        {"tens digit", Op::BltFast, 6, false, {"GFX->FPS copy error!"}},
        {"units digit", Op::BltFast, 7, false, {"GFX->FPS copy error!"}},
        {"counter", Op::BltFast, 8, false, {"FPS->BACK copy error!"}},
        {"flip", Op::Flip, 0, false, {"Could not flip to primary surface!"}},
    };
    for (const Fault& f : faults) {
        SCOPED_TRACE(f.name);
        TearDown();
        SetUp();
        PrepareBusyFrame();
        ASSERT_FALSE(HasFatalFailure());
        if (f.pageStart)
            timeline.pageDone = true;
        const int presented = testbackend::PresentCount();
        const int blits = testbackend::CallCount(Op::BltFast);
        // Armed last, because the count starts here and the frames of PrepareBusyFrame would use
        // the fault up.
        testbackend::FailAfter(f.op, f.within);
        testbackend::AdvanceClock(FRAME_MS);
        EXPECT_FALSE(ComposeFrame());
        std::vector<std::string> want;
        for (const std::string& m : f.messages)
            want.push_back(m + " Terminate application!");
        EXPECT_EQ(MessageTexts(), want);
        EXPECT_EQ(testbackend::PresentCount(), presented) << "nothing flipped";
        EXPECT_FALSE(running);
        // Eight calls are the five layer copies and the three digits. A failed digit does not stop
        // the others, but it stops the counter's copy, and one message stands for all three.
        if (f.op == Op::BltFast && f.within >= 5 && f.within <= 7) {
            EXPECT_EQ(testbackend::CallCount(Op::BltFast) - blits, 8)
                << "all three digits attempted, no counter";
        }
    }
}

TEST_F(FrameFailureTest, ALostDisplayIsRestoredAndTheFrameGoesOn)
{
    PrepareBusyFrame();
    const FrameTimeline before = timeline;
    testbackend::SetPrimaryLost(true);
    const int presented = testbackend::PresentCount();
    Frame();
    EXPECT_EQ(testbackend::PresentCount(), presented + 1);
    // The one call is the build in SetUp; a rebuild would make it two.
    EXPECT_EQ(testbackend::CallCount(Op::DirectDrawCreateEx), 1) << "restored, not rebuilt";
    EXPECT_EQ(timeline.windowBottom, before.windowBottom + 1);
}

TEST_F(FrameFailureTest, AFailureAfterARebuildShowsTheCursorWithItsBox)
{
    PrepareBusyFrame();
    testbackend::SetPrimaryLost(true);
    // A failing Restore is what turns a restore into a full rebuild.
    testbackend::FailAfter(Op::Restore, 0);
    Frame();  // rebuilt: the cursor hidden a second time
    testbackend::FailAfter(Op::Flip, 0);
    EXPECT_FALSE(ComposeFrame());
    // Windows shows the cursor only while its display counter is 0 or more. After two hides, a
    // single show would leave the counter below that.
    EXPECT_GE(testbackend::CursorCounter(), 0) << "the cursor stays hidden behind the box";
}

TEST_F(FrameFailureTest, ARebuiltDisplayKeepsTheTimelineAndLosesTheCaptionUntilTheNextPage)
{
    PrepareBusyFrame();
    const FrameTimeline before = timeline;
    testbackend::SetPrimaryLost(true);
    testbackend::FailAfter(Op::Restore, 0);
    Frame();
    EXPECT_EQ(testbackend::CallCount(Op::DirectDrawCreateEx), 2) << "rebuilt";
    EXPECT_EQ(timeline.creditsState, before.creditsState);
    EXPECT_EQ(timeline.windowBottom, before.windowBottom + 1);
    // Row 10 lies within the caption's rows 3 to 19, and the columns are those of C_CODE, the
    // caption of this page. A rebuild makes CREDITS anew with the bare gradient, since captions
    // are copied only at a page start.
    const Picture credits = Read(surfaces.credits);
    for (int32_t x = 165; x < 165 + 310; ++x)
        ASSERT_EQ(credits.At(x, 10), GradientColour(10)) << "column " << x;
    ASSERT_TRUE(RunToNextPage());
    EXPECT_EQ(Read(surfaces.credits).At(141, 3), Read(surfaces.cGrafik).At(0, 0))
        << "the next caption returns";
}

TEST_F(FrameFailureTest, AFailedRebuildReportsItsStepThenTheRestore)
{
    PrepareBusyFrame();
    testbackend::SetPrimaryLost(true);
    testbackend::FailAfter(Op::Restore, 0);
    // Both faults are armed at once: Restore fails first and leads to the rebuild, whose first
    // step then fails. The count starts at the arming, so the build in SetUp does not matter.
    testbackend::FailAfter(Op::DirectDrawCreateEx, 0);
    testbackend::AdvanceClock(FRAME_MS);
    EXPECT_FALSE(ComposeFrame());
    EXPECT_EQ(MessageTexts(),
              (std::vector<std::string>{"DirectDrawCreateEx failed! Terminate application!",
                                        "Could not restore all objects! Terminate application!"}));
}

// The frame itself reports nothing: it hands its messages up to the shell, whose
// one report the tests above go through (ComposeFrame).
TEST_F(FrameFailureTest, AFailingFrameHandsItsMessagesUpAndShowsNothing)
{
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* rebuildMessage;
        const char* message;
    };
    // The texts lack the ending about terminating, which is added above RenderFrame. A null
    // rebuildMessage means that no rebuild failed.
    const Case cases[] = {
        {"flip", [] { testbackend::FailAfter(Op::Flip, 0); }, nullptr, "Could not flip to primary surface!"},
        {"failed rebuild",
         [] {
             testbackend::SetPrimaryLost(true);
             testbackend::FailAfter(Op::Restore, 0);
             testbackend::FailAfter(Op::DirectDrawCreateEx, 0);
         },
         "DirectDrawCreateEx failed!", "Could not restore all objects!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PrepareBusyFrame();
        ASSERT_FALSE(HasFatalFailure());
        // Runs after the preparation, whose frames would otherwise meet the fault themselves.
        c.arrange();
        testbackend::AdvanceClock(FRAME_MS);
        const FrameFailure failure = RenderFrame(ShellHost());
        // EXPECT_STREQ takes null pointers and counts null as equal only to null, so the flip case
        // also shows that no rebuild message was set.
        EXPECT_STREQ(failure.rebuildMessage, c.rebuildMessage);
        EXPECT_STREQ(failure.message, c.message);
        EXPECT_TRUE(testbackend::MessageBoxes().empty());
        EXPECT_TRUE(running) << "the run goes on until the shell reports";
    }
}

}  // namespace
