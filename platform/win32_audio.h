#pragma once
// The Windows sound device: winmm's waveOut through the wave mapper, playing
// one buffer in a loop.
#include "platform/backend_interface.h"
#include <cstdint>

// False when no device opens.
bool Win32AudioOpen(const AudioFormat& format);
// Plays length bytes from data in a loop, from the first byte on.
void Win32AudioStart(const void* data, uint32_t length);
// Bytes played since the start, across the loop repetitions and across the
// wraps of the device's own 32-bit count.
uint64_t Win32AudioPosition();
// Silence, and the buffer is let go; the position returns to 0.
void Win32AudioStop();
void Win32AudioClose();
