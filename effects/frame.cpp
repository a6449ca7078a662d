// One frame: the prepared layers copied into BACKBUF in their order, the bubbles
// blended over the logo, the text window and the credits bar stepped on their
// wall-clock timers, the frame-rate counter, and the flip.
#include "effects/frame.h"

#include "display/surface_set.h"
#include "effects/bubbles.h"
#include "effects/intro_surfaces.h"
#include "effects/timer.h"
#include "platform/clock.h"
#include "platform/display.h"

bool showFps = false;
FrameTimeline timeline;

namespace {

constexpr int32_t PAGE_ROWS = 180;  // six text lines
constexpr int32_t LAST_PAGE_ROW = 900;
constexpr int32_t WINDOW_TOP_ROW = 253;  // screen row of a page's first text row
constexpr int32_t REVEALED_ROW = WINDOW_TOP_ROW + PAGE_ROWS;
constexpr int32_t HOLD_STEPS = 250;
constexpr int32_t PAUSE_STEPS = 50;
constexpr uint8_t CREDITS_DONE = 5;
constexpr uint32_t FPS_LIMIT = 1000;  // four digits do not fit the counter

// Fires when more than `interval` ms have passed since `stored`, then stores a
// fresh reading: at most one step per test, missed steps are not made up.
bool TimerFires(uint32_t& stored, uint32_t interval)
{
    if (MsSince(stored, timeGetTime()) <= interval)
        return false;
    stored = timeGetTime();
    return true;
}

bool Copy(Surface* destination, int32_t x, int32_t y, Surface* source, const Rect* rect, uint32_t flags)
{
    return BltFast(destination, x, y, source, rect, DDBLTFAST_WAIT | flags) == DD_OK;
}

void MeasureFrameRate()
{
    FrameTimeline& t = timeline;
    if (!t.timersStarted) {
        t.fpsTimeBase = t.creditsStepTime = t.pageStepTime = timeGetTime() - LONG_AGO_MS;
        t.timersStarted = true;
    }
    ++t.frameCount;
    const uint32_t elapsed = MsSince(t.fpsTimeBase, timeGetTime());
    if (elapsed > 1000) {
        t.framesPerSecond = t.frameCount * 1000u / elapsed;
        t.fpsTimeBase = timeGetTime();
        t.frameCount = 0;
    }
}

bool DrawCreditsBar()
{
    FrameTimeline& t = timeline;
    if (TimerFires(t.creditsStepTime, CREDITS_STEP_MS)) {
        if (t.creditsGrowing) {
            if (t.creditsBarHeight < CREDITS_ROWS)
                ++t.creditsBarHeight;
        } else if (t.creditsBarHeight > 1) {
            --t.creditsBarHeight;
        }
    }
    const Rect bar{0, 0, SCREEN_WIDTH, t.creditsBarHeight};
    return Copy(surfaces.backbuf, 0, SCREEN_HEIGHT - t.creditsBarHeight, surfaces.credits, &bar, 0);
}

// The caption of each credits state, copied into CREDITS when the state begins.
bool CopyCaption(uint8_t state)
{
    switch (state) {
    case 2:
        return Copy(surfaces.credits, 165, 3, surfaces.cCode, nullptr, 0);
    case 3:
        return Copy(surfaces.credits, 141, 3, surfaces.cGrafik, nullptr, 0);
    case 4:
        return Copy(surfaces.credits, 134, 3, surfaces.cMusic, nullptr, 0);
    default:
        return true;
    }
}

// None, or the message of the caption copy that failed.
const char* StartPage()
{
    FrameTimeline& t = timeline;
    t.holdCount = 0;
    t.windowY = WINDOW_TOP_ROW;
    t.revealY = WINDOW_TOP_ROW;
    t.pauseCount = 0;
    t.windowTop = t.windowBottom = t.nextPageRow;
    t.nextPageRow = t.nextPageRow >= LAST_PAGE_ROW ? 0 : t.nextPageRow + PAGE_ROWS;
    if (t.creditsState < CREDITS_DONE) {
        ++t.creditsState;
        t.creditsGrowing = true;
        if (!CopyCaption(t.creditsState))
            return "GFX->CREDITS copy error!";
    }
    t.pageDone = false;
    return nullptr;
}

// Reveal one more row, hold, wipe one row from the top, pause, then finish the page.
void StepWindow()
{
    FrameTimeline& t = timeline;
    if (t.revealY < REVEALED_ROW) {
        ++t.windowBottom;
        ++t.revealY;
    } else if (t.holdCount < HOLD_STEPS) {
        ++t.holdCount;
    } else {
        t.creditsGrowing = false;
        if (t.windowY < t.revealY) {
            ++t.windowY;
            ++t.windowTop;
        } else if (t.pauseCount < PAUSE_STEPS) {
            ++t.pauseCount;
        } else {
            t.pageDone = true;
        }
    }
}

// Three digits with leading zeros into the blank slots of FPS, then its first
// 70 columns to (1, 1). None, or the message of the copy that failed.
const char* DrawFrameRate()
{
    const uint32_t fps = timeline.framesPerSecond;
    const uint32_t digits[3] = {fps / 100, fps % 100 / 10, fps % 10};
    bool ok = true;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t left = 70 + 10 * static_cast<int32_t>(digits[i]);
        const Rect digit{left, 0, left + 10, 8};
        ok = Copy(surfaces.fps, 40 + 10 * i, 0, surfaces.fps, &digit, 0) && ok;
    }
    if (!ok)
        return "GFX->FPS copy error!";
    const Rect counter{0, 0, 70, 8};
    if (!Copy(surfaces.backbuf, 1, 1, surfaces.fps, &counter, DDBLTFAST_SRCCOLORKEY))
        return "FPS->BACK copy error!";
    return nullptr;
}

FrameFailure Failed(const char* message)
{
    return FrameFailure{nullptr, message};
}

}  // namespace

FrameFailure RenderFrame(const DisplayHost& host)
{
    FrameTimeline& t = timeline;
    MeasureFrameRate();

    if (IsLost(surfaces.primary) != DD_OK) {
        if (const char* rebuildFailed = RestoreSurfaces(host))
            return FrameFailure{rebuildFailed, "Could not restore all objects!"};
    }

    if (!Copy(surfaces.backbuf, 0, 0, surfaces.logo, nullptr, 0))
        return Failed("LOGO->BACKBUF copy error!");
    if (t.creditsState >= 2 && t.creditsState <= 4 && !DrawCreditsBar())
        return Failed("CREDITS->BACKBUF copy error!");
    if (!Copy(surfaces.backbuf, 0, 230, surfaces.border, nullptr, 0))
        return Failed("BORDER->BACKBUF copy error!");
    if (!Copy(surfaces.backbuf, 12, 192, surfaces.topic, nullptr, 0))
        return Failed("TOPIC->BACKBUF copy error!");

    MoveBubbles();
    if (!DrawBubbles())
        return Failed("BUBBLE->BACKBUF copy error!");

    if (t.pageDone) {
        if (const char* failed = StartPage())
            return Failed(failed);
    }

    if (t.windowTop < t.windowBottom) {
        const Rect window{0, t.windowTop, 560, t.windowBottom};
        if (!Copy(surfaces.backbuf, 40, t.windowY, surfaces.fontbuf, &window, DDBLTFAST_SRCCOLORKEY))
            return Failed("FONT->BACBUF copy error!");
    }
    if (TimerFires(t.pageStepTime, PAGE_STEP_MS))
        StepWindow();

    if (showFps && t.framesPerSecond < FPS_LIMIT) {
        if (const char* failed = DrawFrameRate())
            return Failed(failed);
    }

    if (Flip(surfaces.primary, nullptr, DDFLIP_WAIT) != DD_OK)
        return Failed("Could not flip to primary surface!");
    return FrameFailure{};
}
