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
// What the window system told, as messages: a key-down or a size change is
// posted, a minimised window or a lost screen loses the primary, a close
// request is sent at the next read. PumpEvents' events go through here.
void DeliverPlatformEvent(const PlatformEvent& event);
// The ShowCursor counter as it stands.
int32_t CursorDisplayCounter();
// Forgets the window, its class registrations, the queue and the cursor counter.
void ResetWindowState();
