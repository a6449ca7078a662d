// A tiny program on the real backend: it takes the screen at 640 x 480 x 32,
// shows known colour stripes frame after frame, and reports on standard output
// what it gets ("ready" after the first flip, "size N", "lost", "restored",
// "escape", "destroy"; after "ready" the SDL renderer it was shown through,
// "renderer NAME", and whether SDL holds the window full screen, "full screen
// yes" or "full screen no"). Escape ends it with exit code 1, a close request
// (window manager, SIGTERM, SIGINT) with the quit message's 0. Started as
// "present_probe box" it shows an error box after the first picture instead,
// says "box closed" once the user has closed it and ends with exit code 0.
#include <cstdio>
#include <cstring>

#include <SDL.h>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

// Top half: stripe i of 80 columns in STRIPES[i]; bottom half in reverse order.
constexpr uint32_t STRIPES[8] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF,
                                 0x00123456, 0x00FEDCBA, 0x00010203, 0x00808080};

bool running = true;
bool active = true;
int exitCode = 0;

void Say(const char* text)
{
    std::printf("%s\n", text);
    std::fflush(stdout);
}

intptr_t ProbeProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            Say("escape");
            running = false;
            exitCode = 1;
        }
        break;
    case WM_SIZE:
        std::printf("size %u\n", static_cast<unsigned>(wParam));
        std::fflush(stdout);
        active = wParam != SIZE_MINIMIZED;
        break;
    case WM_DESTROY:
        Say("destroy");
        PostQuitMessage(0);
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool DrawStripes(Surface* back)
{
    for (int32_t i = 0; i < 8; ++i) {
        const Rect top{i * 80, 0, i * 80 + 80, 240};
        const Rect bottom{i * 80, 240, i * 80 + 80, 480};
        if (Blt(back, &top, DDBLT_COLORFILL, STRIPES[i]) != DD_OK ||
            Blt(back, &bottom, DDBLT_COLORFILL, STRIPES[7 - i]) != DD_OK) {
            return false;
        }
    }
    return true;
}

// The backend's window, asked of SDL behind the backend's back: the one with a renderer.
SDL_Window* BackendWindow()
{
    for (Uint32 id = 1; id < 16; ++id) {
        SDL_Window* window = SDL_GetWindowFromID(id);
        if (window != nullptr && SDL_GetRenderer(window) != nullptr) {
            return window;
        }
    }
    return nullptr;
}

const char* RendererName()
{
    SDL_Window* window = BackendWindow();
    SDL_RendererInfo info{};
    return window != nullptr && SDL_GetRendererInfo(SDL_GetRenderer(window), &info) == 0 ? info.name : "none";
}

const char* FullScreen()
{
    SDL_Window* window = BackendWindow();
    return window != nullptr && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0 ? "yes"
                                                                                                  : "no";
}

int Fail(const char* step)
{
    std::fprintf(stderr, "present_probe: %s failed\n", step);
    return 3;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool box = argc > 1 && std::strcmp(argv[1], "box") == 0;
    UseRealBackend();
    WindowClass windowClass{};
    windowClass.procedure = ProbeProcedure;
    windowClass.className = "PresentProbe";
    if (RegisterClassA(windowClass) == 0) {
        return Fail("RegisterClassA");
    }
    WindowHandle window =
        CreateWindowExA(WS_EX_TOPMOST, "PresentProbe", "present_probe", WS_POPUP | WS_VISIBLE, 0, 0,
                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                        GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) {
        return Fail("CreateWindowExA");
    }
    ShowWindow(window, SW_SHOWDEFAULT);
    SetFocus(window);
    DisplayObject* display = nullptr;
    if (DirectDrawCreateEx(&display) != DD_OK) {
        return Fail("DirectDrawCreateEx");
    }
    if (SetCooperativeLevel(display, window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT) !=
        DD_OK) {
        return Fail("SetCooperativeLevel");
    }
    if (SetDisplayMode(display, 640, 480, 32) != DD_OK) {
        return Fail("SetDisplayMode");
    }
    SurfaceDesc desc{};
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.backBufferCount = 1;
    Surface* primary = nullptr;
    Surface* back = nullptr;
    if (CreateSurface(display, desc, &primary) != DD_OK ||
        GetAttachedSurface(primary, DDSCAPS_BACKBUFFER, &back) != DD_OK) {
        return Fail("CreateSurface");
    }
    ShowCursor(false);

    bool announced = false;
    int result = 0;
    for (;;) {
        if (!running) {
            result = exitCode;
            break;
        }
        if (active) {
            if (IsLost(primary) != DD_OK) {
                Say("lost");
                if (Restore(primary) != DD_OK) {
                    return Fail("Restore");
                }
                Say("restored");
            }
            if (!DrawStripes(back) || Flip(primary, nullptr, DDFLIP_WAIT) != DD_OK) {
                return Fail("drawing");
            }
            if (!announced) {
                Say("ready");
                std::printf("renderer %s\nfull screen %s\n", RendererName(), FullScreen());
                std::fflush(stdout);
                announced = true;
                if (box) {
                    MessageBoxA(window, "The probe's box. Terminate application!", "ERROR",
                                MB_OK | MB_ICONERROR);
                    Say("box closed");
                    running = false;
                }
            }
        }
        Message message{};
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            const int32_t got = GetMessageA(&message, nullptr, 0, 0);
            if (got == 0) {
                result = static_cast<int>(message.wParam);
                break;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    Release(primary);
    Release(display);
    DestroyWindow(window);
    ShowCursor(true);
    return result;
}
