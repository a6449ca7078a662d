#pragma once
// The backend a recording tool runs the intro on: no window, no screen and no
// sound device; a clock the tool sets, and the frame last presented kept for
// it to read. Unlike the test backend it injects no faults and scripts
// nothing, so tools may link it.
#include <cstdint>
#include <string>
#include <vector>

// Selects it. The clock starts at startClock and moves on one millisecond with
// every reading (so the start-up's busy wait ends) until SetCaptureClock.
void UseCaptureBackend(uint32_t startClock);
// From now on every reading is exactly this.
void SetCaptureClock(uint32_t milliseconds);
// The last presented frame, 640 x 480 pixels 0x00RRGGBB; empty before the first.
const std::vector<uint32_t>& CapturedFrame();
int CapturedFrameCount();
// A key pressed on the intro's window (taken with the next message read).
void PressCaptureKey(uint32_t virtualKey);
// The text of the last message box the intro showed; empty when none was.
const std::string& CaptureMessage();
