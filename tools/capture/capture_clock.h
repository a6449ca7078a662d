#pragma once
// The clock the capture runs the intro on.
#include <cstdint>

// Far from 0, like a clock that counts from system start; the bubbles are
// seeded from the reading the start-up takes, so a capture always shows the same.
constexpr uint32_t CAPTURE_START_CLOCK = 5'000'000;
constexpr uint32_t CAPTURE_FIRST_FRAME_CLOCK = 5'010'000;

// Frame n's reading: the millisecond in which frame n is due, n / fps seconds
// after the first. At 50 or 60 frames per second frames are 16 to 20 ms apart:
// over the window's 10 ms, so the text window steps once every frame.
constexpr uint32_t CaptureFrameClock(int64_t frame, int32_t framesPerSecond)
{
    return CAPTURE_FIRST_FRAME_CLOCK + static_cast<uint32_t>(frame * 1000 / framesPerSecond);
}
