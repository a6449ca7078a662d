#pragma once
// What the rest of the layer sees of the software surfaces.
#include "platform/display.h"
#include <cstdint>

// A rectangle of 32-bit pixels in memory: pixel (x, y) is first[y * pitchPixels + x].
struct PixelView {
    uint32_t* first;
    int32_t pitchPixels;
    int32_t width;
    int32_t height;
};

// The surface's pixels; false for none.
bool SurfacePixels(Surface* surface, PixelView* view);
// True when the window was minimised or the screen went away: the primary and
// its back buffer are lost until the primary is restored.
void SetPrimaryLostState(bool lost);
// Forgets the display object and the lost state (a test starting afresh).
void ResetDisplayState();
int LiveSurfaces();
bool DisplayObjectExists();
