#pragma once
// One frame of the intro and its two timelines.
#include "display/surface_set.h"
#include <cstdint>

constexpr uint32_t CREDITS_STEP_MS = 60;
constexpr uint32_t PAGE_STEP_MS = 10;

extern bool showFps;  // toggled by Space

// The frame-rate meter, the credits bar and the text window, created with these
// values and never reset while the program runs.
struct FrameTimeline {
    uint32_t frameCount = 0;   // frames since the last measurement
    uint32_t fpsTimeBase = 0;  // clock reading at which the measurement began
    uint32_t framesPerSecond = 0;
    uint8_t creditsState = 0;      // 0..5; the bar is drawn in 2..4
    int32_t creditsBarHeight = 1;  // 1..23
    bool creditsGrowing = true;
    uint32_t creditsStepTime = 0;
    bool pageDone = true;      // the next frame starts the next page
    int32_t nextPageRow = 0;   // FONTBUF row of the next page
    int32_t windowTop = 0;     // first FONTBUF row shown
    int32_t windowBottom = 0;  // FONTBUF row below the last one shown
    int32_t windowY = 0;       // screen row of windowTop
    int32_t revealY = 0;       // 253..433
    int32_t holdCount = 0;     // 0..250
    int32_t pauseCount = 0;    // 0..50
    uint32_t pageStepTime = 0;
    bool timersStarted = false;  // the three readings above were set from the clock
};
extern FrameTimeline timeline;

// How a frame failed, for the shell to report: the failing step's message and,
// when lost surfaces could not be rebuilt, the rebuild's own message, which is
// reported before it. Empty when the frame was flipped.
struct FrameFailure {
    const char* rebuildMessage = nullptr;
    const char* message = nullptr;
    explicit operator bool() const { return message != nullptr; }
};

// Draws one frame into BACKBUF and flips it. A failing step ends the frame:
// nothing after it is drawn or flipped. The host is for a rebuild of lost surfaces.
FrameFailure RenderFrame(const DisplayHost& host);
