#pragma once
// Controls of the test backend: a settable clock, fault injection for every
// operation that can fail, a lost primary, a scripted message queue, recorded
// message boxes and cursor, a readable presented frame, and a sound device whose
// play position the test sets.
#include "platform/display.h"
#include "platform/faults.h"
#include "platform/waveout.h"
#include "platform/window.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testbackend {

// Selects the test backend, installs its fault hook, and resets all of its state (clock 0, no faults,
// empty queue, no records, resources as compiled in, no window, no display
// object, no sound device, no class registered, cursor counter 0).
//
// Besides: the test backend's screen is 1024 x 768 (GetSystemMetrics); a
// GetMessageA that finds the queue empty with nothing left to happen
// (WhileWaiting) returns -1 at once, since nothing could ever arrive; a failure
// injected into an operation changes nothing.
void Reset();

// Clock: timeGetTime() returns the set reading; with a step, every reading
// after the first advances the clock by that many milliseconds (so busy waits end).
void SetClock(uint32_t milliseconds);
void AdvanceClock(uint32_t milliseconds);
void SetClockStep(uint32_t millisecondsPerReading);
// SleepOnClock moves the clock on by what it is asked; the milliseconds so moved since Reset.
uint64_t SleptMilliseconds();

// Operations that can be made to fail.
using Op = PlatformOp;
// The call after `successes` successful calls of op fails, and so do the
// `failures` - 1 calls after it (failures < 0: every call from then on).
void FailAfter(Op op, int successes, int failures = 1);
int CallCount(Op op);

// Lost display: while set, IsLost(PRIMARY) answers DDERR_SURFACELOST, and
// Restore of the primary succeeds and clears it unless Restore is made to fail.
void SetPrimaryLost(bool lost);

// Window-system events, delivered at once through the layer's translation
// into messages that every backend's events take.
void PostKey(uintptr_t virtualKey);
// SIZE_MINIMIZED also marks the primary lost, as a minimised window does.
void PostSize(uintptr_t sizeType);
void PostClose();  // a close request (WM_CLOSE), as from the window manager or SIGTERM
// The session ends (WM_ENDSESSION): delivered during the next read of the
// queue, as a message sent by the system is.
void PostSessionEnd();

// What happens while the program waits (for a message, or for the user to close
// a message box), as a user does things some time later: each wait runs the
// next of these, in order. With none left, a wait for a message finds that
// nothing can ever arrive, and the user closes the box.
void WhileWaiting(std::function<void()> happening);
// A program that reads its queue over and over (1000 reads with neither a wait
// nor a frame between them) meets the next happening as well, while it polls;
// how many it met that way: none for a program that waits when it has nothing
// to draw.
int MetWhilePolling();

struct MessageBoxRecord {
    bool hadOwner;  // the owner given was the live window
    std::string text;
    std::string caption;
    uint32_t type;
    bool closedByRequest = false;  // a close request took it down, not the user
};
const std::vector<MessageBoxRecord>& MessageBoxes();
int32_t CursorCounter();

// The log of notable platform calls in order, e.g. "waveOutClose",
// "Release(display)", "DeleteFileA logo.jpg", "MessageBoxA", "DestroyWindow".
// Entries: "waveOutOpen", "waveOutWrite", "waveOutReset", "waveOutClose",
// "Release(display)", "CreateFileA <file name>", "DeleteFileA <file name>"
// (the last path component), "RemoveDirectoryA", "MessageBoxA", "ShowCursor",
// "DestroyWindow", "PostQuitMessage", "CreateThread", "CloseThread". A call is
// logged when it is made, also when an injected failure then fails it; a call
// on no live object (a closed device, a released display, a destroyed window)
// does nothing and is not logged.
const std::vector<std::string>& CallLog();

// The last presented frame: 640 x 480 pixels 0x00RRGGBB, empty before the first flip.
const std::vector<uint32_t>& PresentedFrame();
int PresentCount();

// Surfaces alive now (a primary and its back buffer count two), and whether a
// display object exists: what is left after a release.
int LiveSurfaceCount();
bool DisplayObjectExists();

// Temporary directory that GetTempPathA reports (with trailing '/').
void SetTempPath(const std::string& directory);

// Resources: replace, add or remove one of the compiled-in resources.
void OverrideResource(const std::string& name, const std::string& type, const std::vector<uint8_t>& bytes);
void RemoveResource(const std::string& name);

// Sound device.
struct WaveDeviceState {
    bool open;
    bool playing;              // written and not reset
    const WaveHeader* header;  // the written header, none after reset
    WaveFormat format;
    int openCount;
    int resetCount;
    int closeCount;
};
WaveDeviceState WaveDevice();
void SetWavePosition(uint64_t bytes);  // what waveOutGetPosition answers next
int WavePositionQueries();

}  // namespace testbackend
