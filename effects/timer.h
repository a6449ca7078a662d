#pragma once
// The wall-clock timers of the frame and the bubbles.
#include <cstdint>

// A reading this far before the first frame makes the first test of every timer
// fire, wherever the clock counts from.
constexpr uint32_t LONG_AGO_MS = 1u << 30;

// Milliseconds from an earlier reading to now. Unsigned, since the clock only
// moves forward: a signed difference turns negative after 24.8 days (a window
// left minimised that long) and would hold the timer for as long again.
inline uint32_t MsSince(uint32_t earlier, uint32_t now)
{
    return now - earlier;
}
