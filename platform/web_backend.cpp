// The real backend in a web browser. The intro's main loop runs in a worker
// (the program is linked with PROXY_TO_PTHREAD), so it may block as it does on
// every other system; what touches the page runs on the browser's main thread
// through the functions of web_backend.js, each a synchronous call there. The
// screen is the page's canvas at the mode's size, letterboxed by the page's
// CSS; a flip puts the frame into a shared buffer and waits until the page's
// requestAnimationFrame has drawn it, which paces the loop to the display.
// Keys, the page's visibility and its going away come as the layer's events;
// the "ERROR" box is a modal overlay with an OK button; the temporary
// directory is in emscripten's in-memory file system; the sound device is an
// AudioWorklet (web_audio.cpp).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <emscripten.h>
#include <emscripten/threading.h>

#include "platform/backend_interface.h"
#include "platform/pixel_copy.h"
#include "platform/resources_internal.h"
#include "platform/web_audio.h"

extern "C" {
// The page's side, web_backend.js. Sizes in CSS pixels; false is 0.
int vantorel_web_open_display();
int vantorel_web_set_mode(int32_t width, int32_t height, const void* rgba, void* pending);
void vantorel_web_close_display();
int vantorel_web_open_window(const char* title);
void vantorel_web_close_window();
void vantorel_web_screen_size(int32_t* width, int32_t* height);
// Moves up to capacity events into events (EVENT_WORDS words each); how many.
int vantorel_web_take_events(int32_t* events, int32_t capacity);
int vantorel_web_close_pending();
void vantorel_web_show_box(const char* text, const char* caption, int errorIcon);
int vantorel_web_box_answered();
void vantorel_web_hide_box();
void vantorel_web_set_cursor(int shown);
}

namespace {

constexpr int32_t EVENT_WORDS = 6;  // kind, key, repeat, width, height, unused
constexpr int32_t EVENT_BATCH = 32;
constexpr double FLIP_WAIT_MS = 100.0;  // a hidden page draws nothing: the flip gives up
constexpr uint32_t EVENT_WAIT_MS = 10;

// The kinds as web_backend.js numbers them.
enum PageEvent : int32_t {
    PAGE_KEY_DOWN = 1,
    PAGE_HIDDEN = 2,
    PAGE_VISIBLE = 3,
    PAGE_CLOSE = 4,
};

struct WebState {
    bool displayOpen = false;
    bool windowOpen = false;
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    std::vector<uint32_t> rgba;  // the frame the page draws next
    // 1 from a flip until the page has drawn its frame; the page sets it to 0
    // and wakes the flip.
    std::atomic<uint32_t> pending{0};
};

WebState web;

// Waits while the page has not drawn the last frame, at most FLIP_WAIT_MS.
void WaitForDrawn()
{
    const double until = emscripten_get_now() + FLIP_WAIT_MS;
    while (web.pending.load() != 0) {
        const double left = until - emscripten_get_now();
        if (left <= 0) {
            return;
        }
        emscripten_futex_wait(&web.pending, 1, left);
    }
}

PlatformEvent Translate(const int32_t* words)
{
    switch (words[0]) {
    case PAGE_KEY_DOWN:
        return PlatformEvent{
            PlatformEventKind::KeyDown, static_cast<uint32_t>(words[1]), 0, words[2] != 0, 0, 0};
    case PAGE_HIDDEN:
        return PlatformEvent{PlatformEventKind::Minimised, 0, 0, false, 0, 0};
    case PAGE_VISIBLE:
        return PlatformEvent{PlatformEventKind::Restored, 0, 0, false, words[3], words[4]};
    default:
        return PlatformEvent{PlatformEventKind::CloseRequested, 0, 0, false, 0, 0};
    }
}

struct WebPlatform final : PlatformBackend {
    uint32_t Milliseconds() override
    {
        const double now = emscripten_get_now();
        return static_cast<uint32_t>(static_cast<uint64_t>(now) & 0xFFFFFFFFu);
    }

    // The shell runs in a worker of its own, which may block.
    void SleepOnClock(uint32_t milliseconds) override
    {
        emscripten_thread_sleep(static_cast<double>(milliseconds));
    }

    bool OpenDisplay() override
    {
        web.displayOpen = vantorel_web_open_display() != 0;
        return web.displayOpen;
    }

    bool TakeScreen() override { return web.windowOpen && web.displayOpen; }

    bool SetMode(int32_t width, int32_t height) override
    {
        if (!web.displayOpen || width <= 0 || height <= 0) {
            return false;
        }
        // A frame the page has not drawn is dropped before the buffer is made anew.
        WaitForDrawn();
        web.pending.store(0);
        web.rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFF000000u);
        if (vantorel_web_set_mode(width, height, web.rgba.data(), &web.pending) == 0) {
            return false;
        }
        web.modeWidth = width;
        web.modeHeight = height;
        return true;
    }

    bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) override
    {
        if (!web.displayOpen || width != web.modeWidth || height != web.modeHeight) {
            return false;
        }
        // Never into the buffer the page may be copying from.
        WaitForDrawn();
        CopyPixelsToRgba(pixels, pitchPixels, width, height, web.rgba.data());
        web.pending.store(1);
        WaitForDrawn();
        return true;
    }

    bool RestoreScreen() override { return web.displayOpen && web.modeWidth > 0; }

    void CloseDisplay() override
    {
        if (web.displayOpen) {
            vantorel_web_close_display();
        }
        web.displayOpen = false;
        web.modeWidth = 0;
        web.modeHeight = 0;
        web.pending.store(0);
        web.rgba = std::vector<uint32_t>();
    }

    bool OpenWindow(const char* /*className*/, const char* title) override
    {
        web.windowOpen = vantorel_web_open_window(title) != 0;
        return web.windowOpen;
    }

    void CloseWindow() override
    {
        if (web.windowOpen) {
            vantorel_web_close_window();
        }
        web.windowOpen = false;
    }

    void ScreenSize(int32_t* width, int32_t* height) override { vantorel_web_screen_size(width, height); }

    void FocusWindow() override {}

    void PumpEvents(std::vector<PlatformEvent>* events) override
    {
        int32_t words[EVENT_BATCH * EVENT_WORDS];
        int32_t count = 0;
        do {
            count = vantorel_web_take_events(words, EVENT_BATCH);
            for (int32_t i = 0; i < count; ++i) {
                events->push_back(Translate(words + i * EVENT_WORDS));
            }
        } while (count == EVENT_BATCH);
    }

    bool WaitForEvents() override
    {
        emscripten_thread_sleep(EVENT_WAIT_MS);
        return true;
    }

    // The overlay is the page's; this thread waits for its OK, or for a close
    // request, which stays queued for the window.
    void ShowMessageBox(const char* text, const char* caption, bool errorIcon, bool /*owned*/,
                        bool (*closeWanted)()) override
    {
        vantorel_web_show_box(text, caption, errorIcon ? 1 : 0);
        while (vantorel_web_box_answered() == 0 && vantorel_web_close_pending() == 0 && !closeWanted()) {
            emscripten_thread_sleep(EVENT_WAIT_MS);
        }
        vantorel_web_hide_box();
    }

    void SetCursorShown(bool shown) override { vantorel_web_set_cursor(shown ? 1 : 0); }

    const ResourceInfo* FindNamedResource(const char* name, const char* type) override
    {
        return FindCompiledResource(name, type);
    }

    // /tmp of the in-memory file system, or what TMPDIR names there.
    std::string TempPath() override { return EnvironmentTempPath(); }

    bool OpenAudio(const AudioFormat& format) override { return WebAudioOpen(format); }

    void StartAudio(const void* data, uint32_t length) override
    {
        WebAudioStart(static_cast<const uint8_t*>(data), length);
    }

    uint64_t AudioPosition() override { return WebAudioPosition(); }
    void StopAudio() override { WebAudioStop(); }
    void CloseAudio() override { WebAudioClose(); }
};

WebPlatform platform;

}  // namespace

PlatformBackend& RealBackend()
{
    return platform;
}
