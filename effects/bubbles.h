#pragma once
// Eight translucent bubbles rising over the logo, with their reflections.
#include "platform/display.h"
#include <cstdint>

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

// Picture height of each kind (BUBBLE 0..3).
constexpr int32_t BUBBLE_HEIGHT[4] = {30, 25, 21, 14};
// The reflection never reaches this screen row once the bubble is clear of its water line.
constexpr int32_t REFLECTION_LIMIT = 176;

void SeedBubbles();
void MoveBubbles();
bool DrawBubbles();
bool DrawBubble(int32_t x, int32_t y, int32_t baseY, int32_t mirrorY, Surface* surface, int32_t H);

// 50 %: per channel floor(S/2) + floor(D/2). The low bit of every channel is
// cleared first so that no channel's sum carries into its neighbour.
constexpr uint32_t BlendHalf(uint32_t source, uint32_t destination)
{
    return ((source & 0xFEFEFEu) + (destination & 0xFEFEFEu)) >> 1;
}

// 25 %: per channel D + floor((S - D) / 4). Red and blue go together, green apart;
// each difference wraps as unsigned and its borrow is shifted above the channel,
// where the mask drops it.
constexpr uint32_t BlendQuarter(uint32_t source, uint32_t destination)
{
    const uint32_t dRB = destination & 0xFF00FFu;
    const uint32_t dG = destination & 0xFF00u;
    const uint32_t rb = ((((source & 0xFF00FFu) - dRB) >> 2) + dRB) & 0xFF00FFu;
    const uint32_t g = ((((source & 0xFF00u) - dG) >> 2) + dG) & 0xFF00u;
    return rb | g;
}

// The same blends worked out channel by channel: the reference the whole-pixel forms are held to.
uint32_t BlendHalfPerChannel(uint32_t source, uint32_t destination);
uint32_t BlendQuarterPerChannel(uint32_t source, uint32_t destination);

// One row of `width` pixels blended into `destination`; where the source is
// black the destination keeps its pixel.
void BlendRowHalf(uint32_t* destination, const uint32_t* source, int32_t width);
void BlendRowQuarter(uint32_t* destination, const uint32_t* source, int32_t width);
