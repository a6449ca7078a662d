#pragma once
// The backend the layer runs on: the real one (the window system, the screen,
// the sound device) unless a test has installed its own.

// Chooses the real backend and makes SIGINT, SIGTERM and SIGHUP (or their
// console counterparts) close requests from then on.
void UseRealBackend();
