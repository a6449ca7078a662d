#pragma once
// The backend the layer runs on: the real one (the window system, the screen,
// the sound device) unless a test has installed its own.

// Gives closed standard descriptors the null device, chooses the real backend
// and makes the terminating signals (or their console counterparts) close
// requests from then on.
void UseRealBackend();

#include <cstdint>

// What the program does when its window system is gone and it must end at
// once, without another window call (the display connection lost, a protocol
// error): gives back what must not outlive it and tells the exit code.
using AbruptEnding = int32_t (*)();
void SetAbruptEnding(AbruptEnding ending);
// Runs the abrupt ending and ends the process with its exit code (1 without
// one); what it interrupts is not returned to.
[[noreturn]] void EndAbruptly();
