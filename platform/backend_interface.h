#pragma once
// The seam between the shared part of the layer (software surfaces, GDI, the
// message queue, files, threads) and its two backends. Everything that reaches
// outside the process — screen, window system, sound device, clock, temporary
// directory — or that tests must control goes through this one interface.
#include "platform/test_backend.h"
#include "platform/waveout.h"
#include <cstdint>
#include <string>

struct ResourceInfo {
    const uint8_t* data;
    uint32_t size;
};

struct PlatformBackend {
    virtual ~PlatformBackend() = default;

    // Milliseconds, wrapping at 32 bits.
    virtual uint32_t Milliseconds() = 0;

    // Fault injection and the call log; the real backend never fails on purpose
    // and keeps no log.
    virtual bool Fails(testbackend::Op op) = 0;
    virtual void Note(const std::string& call) = 0;

    // Screen. OpenDisplay makes the screen usable (false: there is none);
    // TakeScreen gives the window sole use of it; SetMode makes the presented
    // picture width x height; Present shows width x height pixels whose rows
    // are pitchPixels apart (false: the picture could not be shown);
    // RestoreScreen brings back what a lost display took; CloseDisplay gives
    // the screen back.
    virtual bool OpenDisplay() = 0;
    virtual bool TakeScreen() = 0;
    virtual bool SetMode(int32_t width, int32_t height) = 0;
    virtual bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) = 0;
    virtual bool RestoreScreen() = 0;
    virtual void CloseDisplay() = 0;

    // Window system. PumpEvents turns waiting window-system events into posted
    // messages; WaitForEvents blocks a little while for more (false: nothing
    // can ever arrive, so a blocking read would hang).
    virtual bool OpenWindow(const char* title) = 0;
    virtual void CloseWindow() = 0;
    virtual void ScreenSize(int32_t* width, int32_t* height) = 0;
    virtual void FocusWindow() = 0;
    virtual void PumpEvents() = 0;
    virtual bool WaitForEvents() = 0;
    virtual void ShowMessageBox(const char* text, const char* caption, uint32_t type, bool owned) = 0;
    virtual void SetCursorShown(bool shown) = 0;

    // Resources and the temporary directory.
    virtual const ResourceInfo* FindResource(const char* name, const char* type) = 0;
    virtual std::string TempPath() = 0;

    // Sound device: one at a time; Start plays header's buffer in a loop from
    // its first byte; Position counts the bytes played since Start; Stop
    // silences it and lets go of the buffer.
    virtual bool OpenAudio(const WaveFormat& format) = 0;
    virtual void StartAudio(const WaveHeader* header) = 0;
    virtual uint64_t AudioPosition() = 0;
    virtual void StopAudio() = 0;
    virtual void CloseAudio() = 0;
};

PlatformBackend& ActiveBackend();
PlatformBackend& RealBackend();  // sdl_backend.cpp
PlatformBackend& TestBackend();  // test_backend.cpp

// The temporary directory as the environment gives it: TMPDIR, else /tmp
// (files.cpp). The real backend's TempPath, and the test backend's at first.
std::string EnvironmentTempPath();

// Shorthands for the shared code.
inline bool Faulted(testbackend::Op op)
{
    return ActiveBackend().Fails(op);
}
inline void LogCall(const std::string& call)
{
    ActiveBackend().Note(call);
}
