#pragma once
// One frame of the intro and its two timelines.
#include <cstdint>

constexpr uint32_t CREDITS_STEP_MS = 60;
constexpr uint32_t PAGE_STEP_MS = 10;

extern bool showFps;        // toggled by Space

bool RenderFrame();
