#pragma once
// The seam between the shared part of the layer (software surfaces, GDI, the
// message queue, files, threads) and its backends. Everything that reaches
// outside the process — screen, window system, sound device, clock, temporary
// directory — or that tests must control goes through this one interface.
// It names nothing of the layer's own look-alike interfaces, so a backend
// written over a real system's headers can include it beside them.
#include <cstdint>
#include <string>
#include <vector>

struct ResourceInfo {
    const uint8_t* data;
    uint32_t size;
};

// What the window system tells; the shared window code alone turns these into
// the window's messages.
enum class PlatformEventKind {
    KeyDown,         // key: the layer's virtual-key number; repeat, scanCode
    Minimised,       // the screen is someone else's until the primary is restored
    Restored,        // width, height: the window's size
    Maximised,       // width, height
    CloseRequested,  // the window manager asks the window to close
    SessionEnding,   // the user's session ends: the process may be ended as soon as this is delivered
    ScreenLost,      // the presented picture is gone until the primary is restored
};

struct PlatformEvent {
    PlatformEventKind kind;
    uint32_t key;
    uint32_t scanCode;
    bool repeat;
    int32_t width;
    int32_t height;
};

// Signed 16-bit little-endian PCM.
struct AudioFormat {
    uint32_t framesPerSecond;
    uint16_t channels;
};

struct PlatformBackend {
    virtual ~PlatformBackend() = default;

    // Milliseconds, wrapping at 32 bits.
    virtual uint32_t Milliseconds() = 0;
    // Lets about that many milliseconds of that clock pass without reading it.
    virtual void SleepOnClock(uint32_t milliseconds) = 0;

    // Screen. OpenDisplay makes the screen usable (false: there is none);
    // TakeScreen gives the window sole use of it; SetMode makes the presented
    // picture width x height; Present shows width x height pixels whose rows
    // are pitchPixels apart (false: the picture could not be shown, the screen
    // is lost); RestoreScreen brings back what a lost display took;
    // CloseDisplay gives the screen back.
    virtual bool OpenDisplay() = 0;
    virtual bool TakeScreen() = 0;
    virtual bool SetMode(int32_t width, int32_t height) = 0;
    virtual bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) = 0;
    virtual bool RestoreScreen() = 0;
    virtual void CloseDisplay() = 0;

    // Window system. PumpEvents appends what happened since the last call;
    // WaitForEvents blocks until something may have happened, or a little
    // while (false: nothing can ever arrive, so a blocking read would hang).
    // The window system knows the window by className; title is its name.
    virtual bool OpenWindow(const char* className, const char* title) = 0;
    virtual void CloseWindow() = 0;
    virtual void ScreenSize(int32_t* width, int32_t* height) = 0;
    virtual void FocusWindow() = 0;
    virtual void PumpEvents(std::vector<PlatformEvent>* events) = 0;
    virtual bool WaitForEvents() = 0;
    // Modal; errorIcon: the box carries the error icon; owned: the window owns
    // it. While it is up, closeWanted is asked every little while; once it
    // answers true the box is taken down and the call returns.
    virtual void ShowMessageBox(const char* text, const char* caption, bool errorIcon, bool owned,
                                bool (*closeWanted)()) = 0;
    virtual void SetCursorShown(bool shown) = 0;

    // Resources and the temporary directory.
    virtual const ResourceInfo* FindNamedResource(const char* name, const char* type) = 0;
    virtual std::string TempPath() = 0;

    // Sound device: one at a time; Start plays length bytes from data in a
    // loop from its first byte; Position counts the bytes played since Start;
    // Stop silences it and lets go of the buffer.
    virtual bool OpenAudio(const AudioFormat& format) = 0;
    virtual void StartAudio(const void* data, uint32_t length) = 0;
    virtual uint64_t AudioPosition() = 0;
    virtual void StopAudio() = 0;
    virtual void CloseAudio() = 0;
};

PlatformBackend& ActiveBackend();
// Hands one event to the window's messages at once, without waiting for the
// next PumpEvents: what a backend's own window procedure uses for the session
// ending, after which the system may end the process.
void DeliverPlatformEvent(const PlatformEvent& event);
// The platform's own: SDL2 on Linux, Win32 on Windows.
PlatformBackend& RealBackend();
// A test's backend in place of the real one.
void UseBackend(PlatformBackend& backend);

// The temporary directory as the system gives it: TMPDIR, else /tmp, on
// POSIX; GetTempPath on Windows. The real backend's TempPath.
std::string EnvironmentTempPath();
