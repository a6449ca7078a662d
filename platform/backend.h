#pragma once
// The backend the layer runs on: the real one (the window system, the screen,
// the sound device) unless a test has installed its own.

// Gives closed standard descriptors the null device, chooses the real backend
// and makes the terminating signals (or their console counterparts) close
// requests from then on.
void UseRealBackend();
