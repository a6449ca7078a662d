#pragma once
#include <cstdint>

// Milliseconds since the system started, wrapping at 32 bits; callers compare
// readings as signed 32-bit differences.
uint32_t timeGetTime();
// Lets about that many milliseconds of timeGetTime's clock pass, asleep.
void SleepOnClock(uint32_t milliseconds);
