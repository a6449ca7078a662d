// The capture backend: the intro runs as on a screen that shows every frame
// at once, with no sound device, so that the intro runs silent and the tool
// renders the sound itself.
#include "platform/capture_backend.h"
#include "platform/backend_interface.h"
#include "platform/pixel_copy.h"
#include "platform/resources_internal.h"
#include "platform/window_internal.h"

namespace {

// Stands in for the screen, window, clock and sound device with one static object that holds the
// clock, the last frame and the last message. UseCaptureBackend makes that object the active
// backend, after which the intro's calls reach its virtual methods, and the free functions at the
// end let the tool steer the clock and read what was kept. Display and window calls report success
// without doing anything, while Present does the real work of copying the frame out.
constexpr int32_t SCREEN_WIDTH = 640;
constexpr int32_t SCREEN_HEIGHT = 480;

struct CapturePlatform final : PlatformBackend {
    uint32_t clock = 0;
    uint32_t step = 0;
    std::vector<uint32_t> frame;
    int frames = 0;
    std::string message;

    // Returns the clock as it was before the step: from 1000 with a step of 1, two readings give
    // 1000 and 1001.
    uint32_t Milliseconds() override
    {
        const uint32_t reading = clock;
        clock += step;
        return reading;
    }

    // Takes no real time; the clock jumps, even when the step is 0.
    void SleepOnClock(uint32_t milliseconds) override { clock += milliseconds; }

    bool OpenDisplay() override { return true; }
    bool TakeScreen() override { return true; }
    bool SetMode(int32_t, int32_t) override { return true; }

    bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) override
    {
        // Sized to what is presented, with rows packed together whatever the source's pitch.
        frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        CopyPixels(pixels, pitchPixels, width, height, reinterpret_cast<uint8_t*>(frame.data()),
                   width * static_cast<int32_t>(sizeof(uint32_t)), NATIVE_LAYOUT);
        ++frames;
        return true;
    }

    bool RestoreScreen() override { return true; }
    void CloseDisplay() override {}

    bool OpenWindow(const char*, const char*) override { return true; }
    void CloseWindow() override {}

    void ScreenSize(int32_t* width, int32_t* height) override
    {
        *width = SCREEN_WIDTH;
        *height = SCREEN_HEIGHT;
    }

    void FocusWindow() override {}
    void PumpEvents(std::vector<PlatformEvent>*) override {}
    bool WaitForEvents() override { return false; }  // no user: nothing can arrive

    // Nobody reads a box: the tool tells its text and the intro ends at once.
    void ShowMessageBox(const char* text, const char*, bool, bool, bool (*)()) override { message = text; }

    void SetCursorShown(bool) override {}

    const ResourceInfo* FindNamedResource(const char* name, const char* type) override
    {
        return FindCompiledResource(name, type);
    }

    std::string TempPath() override { return EnvironmentTempPath(); }

    bool OpenAudio(const AudioFormat&) override { return false; }
    void StartAudio(const void*, uint32_t) override {}
    uint64_t AudioPosition() override { return 0; }
    void StopAudio() override {}
    void CloseAudio() override {}
};

CapturePlatform platform;

}  // namespace

void UseCaptureBackend(uint32_t startClock)
{
    // Clock and step are set before the backend is selected, so the first reading through it is
    // startClock itself.
    platform.clock = startClock;
    platform.step = 1;
    UseBackend(platform);
}

void SetCaptureClock(uint32_t milliseconds)
{
    platform.clock = milliseconds;
    platform.step = 0;
}

// This is the live buffer, which the next Present overwrites; copy it to keep a frame.
const std::vector<uint32_t>& CapturedFrame()
{
    return platform.frame;
}

int CapturedFrameCount()
{
    return platform.frames;
}

void PressCaptureKey(uint32_t virtualKey)
{
    DeliverPlatformEvent(PlatformEvent{PlatformEventKind::KeyDown, virtualKey, 0, false, 0, 0});
}

const std::string& CaptureMessage()
{
    return platform.message;
}
