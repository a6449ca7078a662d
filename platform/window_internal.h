#pragma once
// What the backends and the display see of the window and its message queue.
#include "platform/backend_interface.h"
#include "platform/window.h"
#include <cstdint>

// True while window is the live top-level window.
bool WindowAlive(WindowHandle window);
// Appends a message for the live window (none when there is none) to the queue.
void PostWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
// A close request from outside the program (the window manager, SIGINT,
// SIGTERM, SIGHUP). Like a message sent from another thread, it is not queued: the next
// queue read hands WM_CLOSE straight to the window procedure, so the quit
// message that the window's destruction posts is the next message taken.
void RequestWindowClose();
// DeliverPlatformEvent (backend_interface.h) turns what the window system
// told into messages: a key-down or a size change is posted, a minimised
// window or a lost screen loses the primary, a close request is sent at the
// next read, and the session's ending destroys the window before it returns.
// PumpEvents' events go through it.
// The ShowCursor counter as it stands.
int32_t CursorDisplayCounter();
// Forgets the window, its class registrations, the queue and the cursor counter.
void ResetWindowState();
