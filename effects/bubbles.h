#pragma once
// Eight translucent bubbles rising over the logo, with their reflections.
#include <cstdint>
#include "platform/display.h"

struct Bubble {
    int32_t kind;
    int32_t x;
    int32_t y;
    int32_t baseY;
    int32_t mirrorY;
    int32_t delay;
};

constexpr int32_t BUBBLE_COUNT = 8;
extern Bubble bubbles[BUBBLE_COUNT];
extern uint32_t bubbleStepTime[BUBBLE_COUNT];
extern uint32_t bubbleStepInterval[BUBBLE_COUNT];

void SeedBubbles();
void MoveBubbles();
bool DrawBubbles();
bool DrawBubble(int32_t x, int32_t y, int32_t baseY, int32_t mirrorY, Surface* surface, int32_t H);
