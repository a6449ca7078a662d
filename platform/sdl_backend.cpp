// The real backend over SDL2: one borderless, topmost window of the screen's
// size that has the keyboard, full screen through the window manager where
// one runs; the display mode's picture scaled nearest-neighbour and
// letterboxed without distortion; window-system events reported as the
// layer's events; SDL's message box, which a close request takes down; the
// sound device (sdl_audio.cpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "platform/backend.h"
#include "platform/backend_interface.h"
#include "platform/host_threads.h"
#include "platform/resources_internal.h"
#include "platform/sdl_audio.h"
#include "platform/sdl_x11.h"
#include "platform/signals.h"
#include "platform/window.h"

namespace {

constexpr int DEFAULT_REFRESH_HZ = 60;
constexpr Uint32 EVENT_WAIT_MS = 10;
constexpr uintptr_t VK_UNMAPPED = 0xFC;  // VK_NONAME

struct SdlState {
    bool videoUp = false;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool displayOpen = false;
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    bool screenReset = false;  // the renderer lost its textures
    bool cursorShown = true;
    X11Facts x11{false, false, false};  // asked when the window is made
    std::chrono::steady_clock::time_point lastPresent{};
};

SdlState sdl;

// True when SDL_VIDEODRIVER names this driver among its comma-separated choices.
bool AskedFor(const char* driver)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked == nullptr || driver == nullptr) {
        return false;
    }
    const std::string list = asked;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(',', start), list.size());
        if (SDL_strcasecmp(list.substr(start, end - start).c_str(), driver) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Drivers that show nothing anybody can see.
constexpr const char* INVISIBLE_DRIVERS[] = {"dummy", "offscreen", "evdev"};

bool Invisible(const char* driver)
{
    return std::any_of(std::begin(INVISIBLE_DRIVERS), std::end(INVISIBLE_DRIVERS),
                       [driver](const char* invisible) { return SDL_strcasecmp(driver, invisible) == 0; });
}

bool InvisibleAskedFor()
{
    return std::any_of(std::begin(INVISIBLE_DRIVERS), std::end(INVISIBLE_DRIVERS), AskedFor);
}

// Xlib answers a lost server connection and any protocol error by printing
// and calling exit(1), and no ending of ours would run: the pictures stayed
// and the exit code was Escape's. Its two handlers are replaced by ours, which
// say what happened and end the program abruptly (the pictures deleted, the
// exit code of a fatal error). Xlib is reached through the copy SDL loaded.
using XIOErrorHandler = int (*)(void* display);
using XErrorHandler = int (*)(void* display, void* event);
struct XErrorFields {  // the leading fields of Xlib's XErrorEvent
    int type;
    void* display;
    unsigned long resource;
    unsigned long serial;
    unsigned char errorCode;
    unsigned char requestCode;
    unsigned char minorCode;
};
pid_t programProcess = 0;

int LostXServer(void*)
{
    if (getpid() != programProcess) {
        _exit(1);  // SDL's message-box child: its parent ends the program
    }
    std::fprintf(stderr, "No display: the connection to the X server is lost\n");
    EndAbruptly();
}

int XProtocolError(void*, void* event)
{
    if (getpid() != programProcess) {
        _exit(1);
    }
    const auto* fields = static_cast<const XErrorFields*>(event);
    std::fprintf(stderr, "No display: X protocol error %u (request %u.%u)\n", fields->errorCode,
                 fields->requestCode, fields->minorCode);
    EndAbruptly();
}

void HandleXErrors()
{
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (xlib == nullptr) {
        return;
    }
    programProcess = getpid();
    using SetIOErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
    const auto setIOErrorHandler = reinterpret_cast<SetIOErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    const auto setErrorHandler = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetErrorHandler"));
    if (setIOErrorHandler != nullptr) {
        setIOErrorHandler(LostXServer);
    }
    if (setErrorHandler != nullptr) {
        setErrorHandler(XProtocolError);
    }
    dlclose(xlib);  // SDL keeps it loaded
}

// With no screen at all SDL falls back to a driver that shows nothing, and the
// intro would run unseen: such a driver is taken only when asked for by name.
bool StartVideo()
{
    if (sdl.videoUp) {
        return true;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");  // SIGINT, SIGTERM and SIGHUP are ours
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    // Said once: the screen size, the window and the display all ask.
    static bool told = false;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (!told) {
            std::fprintf(stderr, "No display: %s\n", SDL_GetError());
            told = true;
        }
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || (Invisible(driver) && !AskedFor(driver))) {
        if (!told) {
            std::fprintf(
                stderr,
                "No display: only SDL's \"%s\" video driver answered (SDL_VIDEODRIVER=%s runs without one)\n",
                driver == nullptr ? "" : driver, driver == nullptr ? "dummy" : driver);
            told = true;
        }
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    if (SDL_strcasecmp(driver, "x11") == 0) {
        HandleXErrors();
    }
    SDL_StopTextInput();  // keys only; no input method in the way
    sdl.videoUp = true;
    return true;
}

void StopVideoWhenUnused()
{
    if (sdl.videoUp && sdl.window == nullptr && !sdl.displayOpen) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        sdl.videoUp = false;
    }
}

// Full screen is asked of the window manager. Where none runs, nobody
// answers, and SDL waits a tenth of a second for the answer each time it asks
// and each time it takes the request back; the borderless window of the
// screen's size at its origin covers the screen as it is.
bool AsksForFullScreen()
{
    return !sdl.x11.x11 || sdl.x11.windowManager;
}

void DropRenderer()
{
    if (sdl.texture != nullptr) {
        SDL_DestroyTexture(sdl.texture);
        sdl.texture = nullptr;
    }
    if (sdl.renderer != nullptr) {
        SDL_DestroyRenderer(sdl.renderer);
        sdl.renderer = nullptr;
    }
}

// GL drivers that draw on the CPU. Through one of them a 640x480 texture
// costs about a fifth of a core to upload and present, and setting the
// renderer up a quarter of a second and some 50 MB for the rasteriser; SDL's
// software renderer shows the same pixels for a fraction of all three.
constexpr const char* SOFTWARE_RASTERISERS[] = {"llvmpipe", "softpipe", "swrast", "software", "GDI Generic"};

// True when the renderer is one of SDL's GL renderers drawing through such a
// driver, as its own context (current since its creation) names it.
bool DrawsOnCpu(SDL_Renderer* renderer)
{
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || info.name == nullptr ||
        SDL_strncasecmp(info.name, "opengl", 6) != 0) {
        return false;
    }
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const auto* name = getString != nullptr ? getString(GL_RENDERER_NAME) : nullptr;
    if (name == nullptr) {
        return false;
    }
    const char* text = reinterpret_cast<const char*>(name);
    return std::any_of(std::begin(SOFTWARE_RASTERISERS), std::end(SOFTWARE_RASTERISERS),
                       [text](const char* known) { return SDL_strcasestr(text, known) != nullptr; });
}

// The window's own framebuffer, not one more GL texture under it.
SDL_Renderer* SoftwareRenderer()
{
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
}

bool MakeRenderer(int32_t width, int32_t height)
{
    DropRenderer();
    // A renderer named in SDL_RENDER_DRIVER is taken as asked. An X server
    // that offers no direct rendering (Xvfb, for one) can only have GL drawn
    // on the CPU: the software renderer is taken without loading a GL driver
    // to learn it, which stays in memory once loaded. Elsewhere SDL picks, and
    // a GL renderer that turns out to draw on the CPU makes way.
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER) == nullptr) {
        if (sdl.x11.x11 && !sdl.x11.hardwareGl) {
            sdl.renderer = SoftwareRenderer();
        } else {
            sdl.renderer =
                SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (sdl.renderer != nullptr && DrawsOnCpu(sdl.renderer)) {
                SDL_DestroyRenderer(sdl.renderer);
                sdl.renderer = SoftwareRenderer();
            }
        }
    }
    if (sdl.renderer == nullptr) {
        sdl.renderer =
            SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    }
    if (sdl.renderer == nullptr) {
        sdl.renderer = SDL_CreateRenderer(sdl.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (sdl.renderer == nullptr) {
        std::fprintf(stderr, "No renderer: %s\n", SDL_GetError());
        return false;
    }
    // The picture keeps its proportions: black bars where the screen's differ.
    SDL_RenderSetLogicalSize(sdl.renderer, width, height);
    // 0x00RRGGBB with the top byte ignored, copied without blending, so every
    // pixel reaches the screen with its exact value.
    sdl.texture =
        SDL_CreateTexture(sdl.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (sdl.texture == nullptr) {
        std::fprintf(stderr, "No texture: %s\n", SDL_GetError());
        DropRenderer();
        return false;
    }
    SDL_SetTextureBlendMode(sdl.texture, SDL_BLENDMODE_NONE);
    SDL_SetTextureScaleMode(sdl.texture, SDL_ScaleModeNearest);
    sdl.screenReset = false;
    // Black until the first flip.
    SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(sdl.renderer);
    SDL_RenderPresent(sdl.renderer);
    return true;
}

// A flip waits for the display's next refresh. Where presenting does not wait
// by itself (no vsync, or a renderer that only claims it), a flip that comes
// well within one refresh period waits out the rest of it; presents that vsync
// already paces come a whole period apart and never wait here.
void PaceFlips()
{
    int refresh = DEFAULT_REFRESH_HZ;
    SDL_DisplayMode mode{};
    if (SDL_GetWindowDisplayMode(sdl.window, &mode) == 0 && mode.refresh_rate > 0) {
        refresh = mode.refresh_rate;
    }
    const auto period = std::chrono::nanoseconds(1000000000 / refresh);
    const auto now = std::chrono::steady_clock::now();
    if (now - sdl.lastPresent < period * 3 / 4) {
        sdl.lastPresent += period;
        std::this_thread::sleep_until(sdl.lastPresent);
    } else {
        sdl.lastPresent = now;
    }
}

uintptr_t VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<uintptr_t>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<uintptr_t>('0' + (key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<uintptr_t>(0x70 + (key - SDLK_F1));
    }
    switch (key) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_BACKSPACE:
        return 0x08;
    case SDLK_TAB:
        return 0x09;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return 0x11;
    case SDLK_LALT:
    case SDLK_RALT:
        return 0x12;
    case SDLK_PAUSE:
        return 0x13;
    case SDLK_CAPSLOCK:
        return 0x14;
    case SDLK_PAGEUP:
        return 0x21;
    case SDLK_PAGEDOWN:
        return 0x22;
    case SDLK_END:
        return 0x23;
    case SDLK_HOME:
        return 0x24;
    case SDLK_LEFT:
        return 0x25;
    case SDLK_UP:
        return 0x26;
    case SDLK_RIGHT:
        return 0x27;
    case SDLK_DOWN:
        return 0x28;
    case SDLK_INSERT:
        return 0x2D;
    case SDLK_DELETE:
        return 0x2E;
    default:
        return VK_UNMAPPED;
    }
}

PlatformEvent SizeEvent(PlatformEventKind kind)
{
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(sdl.window, &width, &height);
    return PlatformEvent{kind, 0, 0, false, width, height};
}

void TranslateWindowEvent(const SDL_WindowEvent& event, std::vector<PlatformEvent>* events)
{
    if (sdl.window == nullptr || event.windowID != SDL_GetWindowID(sdl.window)) {
        return;
    }
    switch (event.event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        events->push_back(PlatformEvent{PlatformEventKind::Minimised, 0, 0, false, 0, 0});
        break;
    case SDL_WINDOWEVENT_RESTORED:
        events->push_back(SizeEvent(PlatformEventKind::Restored));
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        events->push_back(SizeEvent(PlatformEventKind::Maximised));
        break;
    case SDL_WINDOWEVENT_CLOSE:
        events->push_back(PlatformEvent{PlatformEventKind::CloseRequested, 0, 0, false, 0, 0});
        break;
    default:
        break;
    }
}

void Translate(const SDL_Event& event, std::vector<PlatformEvent>* events)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        events->push_back(
            PlatformEvent{PlatformEventKind::KeyDown, static_cast<uint32_t>(VirtualKey(event.key.keysym.sym)),
                          static_cast<uint32_t>(event.key.keysym.scancode), event.key.repeat != 0, 0, 0});
        break;
    case SDL_WINDOWEVENT:
        TranslateWindowEvent(event.window, events);
        break;
    case SDL_RENDER_DEVICE_RESET:
        sdl.screenReset = true;
        events->push_back(PlatformEvent{PlatformEventKind::ScreenLost, 0, 0, false, 0, 0});
        break;
    default:
        break;  // SDL_QUIT follows the window's close, which is already a close request
    }
}

// SDL's X11 driver shows a box from a child process that it forks and waits
// for. While a box is shown, a fork reports the child's id through this pipe and
// ties the child's life to the thread that forked it (and so to the program).
int boxChildReport = -1;
pid_t boxParent = 0;

void NoteBoxChild()
{
    if (boxChildReport < 0) {
        return;
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != boxParent) {
        _exit(1);  // the program ended before the child could tie itself to it
    }
    const pid_t self = getpid();
    if (write(boxChildReport, &self, sizeof self) != static_cast<ssize_t>(sizeof self)) {
        _exit(1);
    }
}

// The box is shown from a thread of its own, so that this one can ask
// closeWanted meanwhile; when it answers true the box's child is ended, which
// SDL takes as the box closed. SDL's video state is touched by that thread
// alone until the box is gone. Where SDL showed the box in this process (it
// could not fork), or no thread could be started for it, only the user
// closes it.
void ShowClosableBox(Uint32 flags, const char* caption, const char* text, SDL_Window* owner,
                     bool (*closeWanted)())
{
    int report[2];
    if (pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0) {
        SDL_ShowSimpleMessageBox(flags, caption, text, owner);
        return;
    }
    static const bool noted = pthread_atfork(nullptr, nullptr, NoteBoxChild) == 0;
    boxParent = getpid();
    boxChildReport = noted ? report[1] : -1;
    std::atomic<bool> shown{false};
    std::thread shower;
    try {
        shower = std::thread([&] {
            SDL_ShowSimpleMessageBox(flags, caption, text, owner);
            shown.store(true);
        });
    } catch (const std::system_error&) {
        // No thread can be started (a process limit): the box is shown from
        // here. Only the user closes it; meanwhile a close signal ends the
        // program by its default action, as nothing is left to give back.
        boxChildReport = -1;
        close(report[0]);
        close(report[1]);
        RestoreCloseSignals();
        SDL_ShowSimpleMessageBox(flags, caption, text, owner);
        InstallCloseSignals();
        return;
    }
    pid_t child = 0;
    while (!shown.load()) {
        if (child == 0 && read(report[0], &child, sizeof child) != static_cast<ssize_t>(sizeof child)) {
            child = 0;
        }
        if (child > 0 && closeWanted()) {
            kill(child, SIGKILL);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(EVENT_WAIT_MS));
    }
    shower.join();
    boxChildReport = -1;
    close(report[0]);
    close(report[1]);
}

struct SdlPlatform final : PlatformBackend {
    uint32_t Milliseconds() override
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const uint64_t milliseconds =
            static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
        return static_cast<uint32_t>(milliseconds & 0xFFFFFFFFu);
    }

    void SleepOnClock(uint32_t milliseconds) override { HostSleep(milliseconds); }

    bool OpenDisplay() override
    {
        if (!StartVideo()) {
            return false;
        }
        if (SDL_GetNumVideoDisplays() < 1) {
            std::fprintf(stderr, "No display: %s\n", SDL_GetError());
            StopVideoWhenUnused();
            return false;
        }
        sdl.displayOpen = true;
        return true;
    }

    bool TakeScreen() override
    {
        if (sdl.window == nullptr) {
            return false;
        }
        SDL_ShowWindow(sdl.window);
        if (AsksForFullScreen() && (SDL_GetWindowFlags(sdl.window) & SDL_WINDOW_FULLSCREEN_DESKTOP) !=
                                       SDL_WINDOW_FULLSCREEN_DESKTOP) {
            SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_RaiseWindow(sdl.window);
        return true;
    }

    bool SetMode(int32_t width, int32_t height) override
    {
        if (sdl.window == nullptr || !MakeRenderer(width, height)) {
            return false;
        }
        sdl.modeWidth = width;
        sdl.modeHeight = height;
        sdl.lastPresent = std::chrono::steady_clock::now();
        return true;
    }

    bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) override
    {
        if (sdl.texture == nullptr || sdl.screenReset || width != sdl.modeWidth || height != sdl.modeHeight) {
            return false;
        }
        if (SDL_UpdateTexture(sdl.texture, nullptr, pixels, pitchPixels * 4) != 0) {
            return false;
        }
        SDL_SetRenderDrawColor(sdl.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_RenderClear(sdl.renderer);
        if (SDL_RenderCopy(sdl.renderer, sdl.texture, nullptr, nullptr) != 0) {
            return false;
        }
        SDL_RenderPresent(sdl.renderer);
        PaceFlips();
        return true;
    }

    bool RestoreScreen() override
    {
        // After a device reset the renderer is made anew; otherwise the
        // texture is still there and the next flip fills it.
        if (sdl.screenReset || sdl.texture == nullptr) {
            return sdl.modeWidth > 0 && sdl.window != nullptr && MakeRenderer(sdl.modeWidth, sdl.modeHeight);
        }
        return true;
    }

    void CloseDisplay() override
    {
        // The window stays as it is; no mode was changed, so the desktop needs
        // nothing back.
        DropRenderer();
        sdl.displayOpen = false;
        sdl.modeWidth = 0;
        sdl.modeHeight = 0;
        StopVideoWhenUnused();
    }

    bool OpenWindow(const char* /*className*/, const char* title) override
    {
        if (!StartVideo()) {
            return false;
        }
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
            std::fprintf(stderr, "No display: %s\n", SDL_GetError());
            StopVideoWhenUnused();
            return false;
        }
        // Made hidden, so that the X server can be asked before it is shown.
        const Uint32 flags = SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_HIDDEN;
        sdl.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED_DISPLAY(0),
                                      SDL_WINDOWPOS_UNDEFINED_DISPLAY(0), desktop.w, desktop.h, flags);
        if (sdl.window == nullptr) {
            std::fprintf(stderr, "No window: %s\n", SDL_GetError());
            StopVideoWhenUnused();
            return false;
        }
        sdl.x11 = AskX11(sdl.window);
        if (AsksForFullScreen()) {
            SDL_SetWindowFullscreen(sdl.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        SDL_ShowWindow(sdl.window);
        SDL_RaiseWindow(sdl.window);
        SDL_ShowCursor(sdl.cursorShown ? SDL_ENABLE : SDL_DISABLE);
        return true;
    }

    void CloseWindow() override
    {
        DropRenderer();
        if (sdl.window != nullptr) {
            SDL_DestroyWindow(sdl.window);
            sdl.window = nullptr;
        }
        StopVideoWhenUnused();
    }

    void ScreenSize(int32_t* width, int32_t* height) override
    {
        *width = 0;
        *height = 0;
        // Video stays up for the window that is made next at this size:
        // starting it again would cost tens of milliseconds of X11 set-up per
        // question. Closing the window or the display stops it as usual.
        if (!StartVideo()) {
            return;
        }
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
            *width = desktop.w;
            *height = desktop.h;
        }
    }

    void FocusWindow() override
    {
        if (sdl.window != nullptr) {
            SDL_RaiseWindow(sdl.window);
            SDL_SetWindowInputFocus(sdl.window);
        }
    }

    void PumpEvents(std::vector<PlatformEvent>* events) override
    {
        if (!sdl.videoUp) {
            return;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) {
            Translate(event, events);
        }
    }

    bool WaitForEvents() override
    {
        if (sdl.videoUp) {
            SDL_WaitEventTimeout(nullptr, static_cast<int>(EVENT_WAIT_MS));
        } else {
            SDL_Delay(EVENT_WAIT_MS);  // only a signal can come
        }
        return true;
    }

    void ShowMessageBox(const char* text, const char* caption, bool errorIcon, bool owned,
                        bool (*closeWanted)()) override
    {
        // A run without a screen has its text on standard error only: a box
        // would wait for a user who cannot see it.
        if (InvisibleAskedFor()) {
            return;
        }
        const Uint32 flags = errorIcon ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
        ShowClosableBox(flags, caption, text, owned ? sdl.window : nullptr, closeWanted);
    }

    void SetCursorShown(bool shown) override
    {
        sdl.cursorShown = shown;
        if (sdl.videoUp) {
            SDL_ShowCursor(shown ? SDL_ENABLE : SDL_DISABLE);
        }
    }

    const ResourceInfo* FindNamedResource(const char* name, const char* type) override
    {
        return FindCompiledResource(name, type);
    }

    std::string TempPath() override { return EnvironmentTempPath(); }

    bool OpenAudio(const AudioFormat& format) override { return SdlAudioOpen(format); }

    void StartAudio(const void* data, uint32_t length) override
    {
        SdlAudioStart(static_cast<const uint8_t*>(data), length);
    }

    uint64_t AudioPosition() override { return SdlAudioPosition(); }
    void StopAudio() override { SdlAudioStop(); }
    void CloseAudio() override { SdlAudioClose(); }
};

SdlPlatform platform;

}  // namespace

PlatformBackend& RealBackend()
{
    return platform;
}
