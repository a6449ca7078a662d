#pragma once
// The real sound device in a browser: the page's AudioWorklet plays one
// buffer in a loop straight from the program's shared memory.
#include "platform/backend_interface.h"
#include <cstdint>

// False when the page has no sound (no click started it, or the browser
// refused) or the format is not the page's.
bool WebAudioOpen(const AudioFormat& format);
// Plays length bytes from data in a loop, from the first byte on.
void WebAudioStart(const uint8_t* data, uint32_t length);
// Bytes the worklet has played since the start, across the loop repetitions.
uint64_t WebAudioPosition();
// Silence from the worklet's next block on; the position returns to 0.
void WebAudioStop();
void WebAudioClose();
