#pragma once
// The real sound device: an SDL audio device, opened apart from the video, that
// plays one buffer in a loop.
#include "platform/backend_interface.h"
#include <cstdint>

// False when no sound device opens; the display is not touched either way.
bool SdlAudioOpen(const AudioFormat& format);
// Plays length bytes from data in a loop, from the first byte on.
void SdlAudioStart(const uint8_t* data, uint32_t length);
// Bytes handed to the device since the start, across the loop repetitions.
uint64_t SdlAudioPosition();
// Silence, and the buffer is let go; the position returns to 0.
void SdlAudioStop();
void SdlAudioClose();
