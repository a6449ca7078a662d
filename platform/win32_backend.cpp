// The real backend on Windows: a topmost WS_POPUP window whose window-system
// messages become the layer's events; presentation through DirectDraw 7 in
// exclusive full-screen mode, each composed frame copied into the back buffer
// of a flipping primary and shown with Flip; MessageBoxA, ShowCursor,
// timeGetTime at a 1 ms period, the temporary directory (win32_files.cpp),
// the compiled-in resources; the sound device (win32_audio.cpp).
//
// A lost screen is waited for while another program holds it: the answers
// DDERR_SURFACELOST, DDERR_WRONGMODE and DDERR_NOEXCLUSIVEMODE. Any other
// failure is the screen's real loss, which RestoreScreen reports, so the
// layer rebuilds everything or says it could not.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ddraw.h>
#include <mmsystem.h>

#include "platform/backend_interface.h"
#include "platform/host_threads.h"
#include "platform/pixel_copy.h"
#include "platform/resources_internal.h"
#include "platform/win32_audio.h"
#include "platform/win32_diagnostics.h"
#include "platform/win32_screen_faults.h"

namespace {

constexpr DWORD MODE_BITS = 32;
// Waited between tries while another program holds the screen: about one
// refresh, the time a flip would have waited.
constexpr DWORD LOST_SCREEN_WAIT_MS = 16;
constexpr DWORD EVENT_WAIT_MS = 10;
constexpr DWORD DEFAULT_REFRESH_HZ = 60;

// IDirectDraw7's interface ID, the one interface asked for: defined here
// rather than linking all of dxguid's.
constexpr GUID DIRECT_DRAW_7_ID = {
    0x15e65ec0, 0x3b9c, 0x11d2, {0xb9, 0x2f, 0x00, 0x60, 0x97, 0x97, 0xea, 0x5b}};

struct Screen {
    HWND window = nullptr;
    std::string registeredClass;  // the class the window system knows, once registered
    bool cursorShown = true;
    std::vector<PlatformEvent> pending;  // gathered by the window procedure

    IDirectDraw7* display = nullptr;
    bool exclusive = false;
    IDirectDrawSurface7* primary = nullptr;
    IDirectDrawSurface7* back = nullptr;
    int32_t modeWidth = 0;
    int32_t modeHeight = 0;
    bool restorePending = false;  // the primary is lost and not yet restored
    bool gone = false;            // a failure no waiting mends: RestoreScreen reports it
    // Flip pacing, asked for once the mode is set.
    int64_t ticksPerSecond = 0;
    int64_t flipPeriod = 0;
    int64_t lastFlip = 0;
};

Screen screen;

// The system timer at a 1 ms period for as long as the program runs, so that
// timeGetTime and Sleep are exact to the millisecond.
struct TimerPeriod {
    TimerPeriod() { timeBeginPeriod(1); }
    ~TimerPeriod() { timeEndPeriod(1); }
};

void KeepTimerPeriod()
{
    static const TimerPeriod period;
}

int64_t Now()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// The refresh period of the mode just set, in performance-counter ticks.
void MeasureRefresh()
{
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    DWORD refresh = DEFAULT_REFRESH_HZ;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) != 0 && mode.dmDisplayFrequency > 1) {
        refresh = mode.dmDisplayFrequency;
    }
    screen.ticksPerSecond = frequency.QuadPart;
    screen.flipPeriod = frequency.QuadPart / refresh;
}

// A flip waits for the display's next refresh. Where it does not by itself
// (a driver without vertical sync, as under Wine), a flip that comes well
// within one refresh period waits out the rest of it; flips that the refresh
// already paces come a whole period apart and never wait here.
void PaceFlips()
{
    const int64_t period = screen.flipPeriod;
    const int64_t now = Now();
    if (period > 0 && now - screen.lastFlip < period * 3 / 4) {
        screen.lastFlip += period;
        const int64_t left = screen.lastFlip - now;
        const int64_t milliseconds = left * 1000 / screen.ticksPerSecond;
        if (milliseconds > 0) {
            Sleep(static_cast<DWORD>(milliseconds));
        }
        while (Now() < screen.lastFlip) {
            // the last fraction of a millisecond
        }
    } else {
        screen.lastFlip = now;
    }
}

void Push(PlatformEventKind kind, int32_t width = 0, int32_t height = 0)
{
    screen.pending.push_back(PlatformEvent{kind, 0, 0, false, width, height});
}

// While a message box is up, its own modal loop runs AskToCloseBox every little
// while. A close request then (the console's Ctrl+C or close, or the window's
// WM_CLOSE, which waits in pending for the layer) closes the box as its OK would.
bool (*boxCloseWanted)() = nullptr;

BOOL CALLBACK CloseBoxWindow(HWND window, LPARAM)
{
    char name[16] = "";
    if (GetClassNameA(window, name, sizeof name) > 0 && std::strcmp(name, "#32770") == 0) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

void CALLBACK AskToCloseBox(HWND, UINT, UINT_PTR, DWORD)
{
    const bool requested =
        std::any_of(screen.pending.begin(), screen.pending.end(), [](const PlatformEvent& event) {
            return event.kind == PlatformEventKind::CloseRequested;
        });
    if (boxCloseWanted != nullptr && (boxCloseWanted() || requested)) {
        EnumThreadWindows(GetCurrentThreadId(), CloseBoxWindow, 0);
    }
}

LRESULT CALLBACK WindowEvents(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        screen.pending.push_back(PlatformEvent{PlatformEventKind::KeyDown, static_cast<uint32_t>(wParam),
                                               static_cast<uint32_t>((lParam >> 16) & 0xFF),
                                               ((lParam >> 30) & 1) != 0, 0, 0});
        return 0;
    case WM_SIZE:
        if (wParam == SIZE_MINIMIZED) {
            Push(PlatformEventKind::Minimised);
        } else if (wParam == SIZE_MAXIMIZED) {
            Push(PlatformEventKind::Maximised, LOWORD(lParam), HIWORD(lParam));
        } else if (wParam == SIZE_RESTORED) {
            Push(PlatformEventKind::Restored, LOWORD(lParam), HIWORD(lParam));
        }
        return 0;
    case WM_CLOSE:
        // The layer's window decides; the real one goes when the layer's does.
        Push(PlatformEventKind::CloseRequested);
        return 0;
    case WM_QUERYENDSESSION:
        return TRUE;  // nothing to save: the session may end
    case WM_ENDSESSION:
        // The system may end the process as soon as this returns: the layer's
        // window is destroyed now, which ends the run as its destruction does
        // (and destroys this window with it).
        if (wParam != FALSE) {
            DeliverPlatformEvent(PlatformEvent{PlatformEventKind::SessionEnding, 0, 0, false, 0, 0});
        }
        return 0;
    case WM_ACTIVATEAPP:
        // A full-screen program is minimised when another takes the screen;
        // made active again (the user switched back to it), it shows again,
        // and the next frame restores its lost primary.
        if (wParam != FALSE && IsIconic(window) != 0) {
            ShowWindow(window, SW_RESTORE);
        }
        break;
    case WM_SETCURSOR:
        if (!screen.cursorShown && LOWORD(lParam) == HTCLIENT) {
            SetCursor(nullptr);
            return TRUE;
        }
        break;
    case WM_ERASEBKGND:
        return 1;  // DirectDraw owns every pixel
    case WM_SYSCOMMAND:
        // No screen saver or monitor sleep in the middle of the show.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE || (wParam & 0xFFF0) == SC_MONITORPOWER) {
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

ScreenFault screenFault = nullptr;

// The call's answer, or the one a test's fault point gives instead.
HRESULT Answer(ScreenCall call, HRESULT answer)
{
    const int32_t replaced = screenFault == nullptr ? 0 : screenFault(call);
    return replaced != 0 ? static_cast<HRESULT>(replaced) : answer;
}

// What a failure while the screen is lost means.
enum class Outcome {
    Done,
    Wait,    // another program holds the screen or its mode: try again later
    Failed,  // the screen is really gone
};

Outcome Classify(HRESULT result)
{
    switch (result) {
    case DD_OK:
        return Outcome::Done;
    case DDERR_SURFACELOST:
    case DDERR_WRONGMODE:
    case DDERR_NOEXCLUSIVEMODE:
        return Outcome::Wait;
    default:
        return Outcome::Failed;
    }
}

void ReleaseChain()
{
    // GetAttachedSurface counted a reference of the back buffer: given back
    // first, then the primary, which takes the buffer with it.
    if (screen.back != nullptr) {
        screen.back->Release();
        screen.back = nullptr;
    }
    if (screen.primary != nullptr) {
        screen.primary->Release();
        screen.primary = nullptr;
    }
}

bool ClearSurface(IDirectDrawSurface7* surface)
{
    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    fill.dwFillColor = 0;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill) == DD_OK;
}

// The flipping primary with one back buffer, both black.
HRESULT MakeChain()
{
    ReleaseChain();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    HRESULT result =
        Answer(ScreenCall::CreatePrimary, screen.display->CreateSurface(&desc, &screen.primary, nullptr));
    if (result != DD_OK) {
        Diagnose("No screen: CreateSurface of the primary failed (0x%08lx)",
                 static_cast<unsigned long>(result));
        ReleaseChain();
        return result;
    }
    DDSCAPS2 caps{};
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    result = Answer(ScreenCall::GetAttachedSurface, screen.primary->GetAttachedSurface(&caps, &screen.back));
    if (result != DD_OK) {
        Diagnose("No screen: the primary has no back buffer (0x%08lx)", static_cast<unsigned long>(result));
        ReleaseChain();
        return result;
    }
    ClearSurface(screen.back);
    ClearSurface(screen.primary);
    screen.restorePending = false;
    return DD_OK;
}

HRESULT SetRealMode()
{
    const HRESULT result =
        Answer(ScreenCall::SetDisplayMode,
               screen.display->SetDisplayMode(static_cast<DWORD>(screen.modeWidth),
                                              static_cast<DWORD>(screen.modeHeight), MODE_BITS, 0, 0));
    if (result != DD_OK) {
        Diagnose("No screen: SetDisplayMode(%d, %d, 32) failed (0x%08lx)", screen.modeWidth,
                 screen.modeHeight, static_cast<unsigned long>(result));
        return result;
    }
    MeasureRefresh();
    return DD_OK;
}

// The mode set again and the surfaces made anew in it.
HRESULT RemakeScreen()
{
    ReleaseChain();
    const HRESULT result = SetRealMode();
    return result != DD_OK ? result : MakeChain();
}

// Brings a lost primary back.
Outcome TryRestore()
{
    if (screen.display == nullptr || screen.modeWidth == 0) {
        return Outcome::Failed;
    }
    if (screen.primary == nullptr) {
        return Classify(RemakeScreen());
    }
    const HRESULT result = Answer(ScreenCall::Restore, screen.primary->Restore());
    if (result == DD_OK) {
        ClearSurface(screen.back);
        screen.restorePending = false;
        return Outcome::Done;
    }
    if (result == DDERR_WRONGMODE) {
        // The mode changed meanwhile: the surfaces are made again in ours.
        return Classify(RemakeScreen());
    }
    const Outcome outcome = Classify(result);
    if (outcome == Outcome::Failed) {
        Diagnose("No screen: Restore of the primary failed (0x%08lx)", static_cast<unsigned long>(result));
    }
    return outcome;
}

// Copies the composed frame into the locked surface in its pitch and pixel format.
void CopyIntoSurface(const DDSURFACEDESC2& desc, const uint32_t* pixels, int32_t pitchPixels, int32_t width,
                     int32_t height)
{
    const DDPIXELFORMAT& format = desc.ddpfPixelFormat;
    const PixelLayout layout{format.dwRGBBitCount, format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
    const int32_t rows = std::min<int32_t>(height, static_cast<int32_t>(desc.dwHeight));
    const int32_t columns = std::min<int32_t>(width, static_cast<int32_t>(desc.dwWidth));
    CopyPixels(pixels, pitchPixels, columns, rows, static_cast<uint8_t*>(desc.lpSurface),
               static_cast<int32_t>(desc.lPitch), layout);
}

// The frame into the back buffer and flipped to the front.
HRESULT ShowFrame(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    const HRESULT locked =
        screen.back->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY | DDLOCK_SURFACEMEMORYPTR, nullptr);
    HRESULT result = Answer(ScreenCall::Lock, locked);
    if (result != DD_OK) {
        if (locked == DD_OK) {
            screen.back->Unlock(nullptr);  // a test's answer: the lock is given back
        }
        return result;
    }
    CopyIntoSurface(desc, pixels, pitchPixels, width, height);
    result = Answer(ScreenCall::Unlock, screen.back->Unlock(nullptr));
    if (result != DD_OK) {
        return result;
    }
    return Answer(ScreenCall::Flip, screen.primary->Flip(nullptr, DDFLIP_WAIT));
}

struct Win32Platform final : PlatformBackend {
    uint32_t Milliseconds() override
    {
        KeepTimerPeriod();
        return timeGetTime();
    }

    void SleepOnClock(uint32_t milliseconds) override
    {
        KeepTimerPeriod();
        HostSleep(milliseconds);
    }

    bool OpenDisplay() override
    {
        if (screen.display != nullptr) {
            return true;
        }
        void* made = nullptr;
        const HRESULT result = DirectDrawCreateEx(nullptr, &made, DIRECT_DRAW_7_ID, nullptr);
        if (result != DD_OK || made == nullptr) {
            Diagnose("No screen: DirectDrawCreateEx failed (0x%08lx)", static_cast<unsigned long>(result));
            return false;
        }
        screen.display = static_cast<IDirectDraw7*>(made);
        return true;
    }

    bool TakeScreen() override
    {
        if (screen.display == nullptr || screen.window == nullptr) {
            return false;
        }
        const HRESULT result = screen.display->SetCooperativeLevel(
            screen.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT);
        if (result != DD_OK) {
            Diagnose("No screen: SetCooperativeLevel failed (0x%08lx)", static_cast<unsigned long>(result));
            return false;
        }
        screen.exclusive = true;
        return true;
    }

    bool SetMode(int32_t width, int32_t height) override
    {
        if (screen.display == nullptr || !screen.exclusive) {
            return false;
        }
        screen.modeWidth = width;
        screen.modeHeight = height;
        if (SetRealMode() != DD_OK || MakeChain() != DD_OK) {
            screen.modeWidth = 0;
            screen.modeHeight = 0;
            return false;
        }
        return true;
    }

    bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) override
    {
        if (screen.gone || (screen.back == nullptr && !screen.restorePending)) {
            return false;
        }
        if (screen.restorePending) {
            const Outcome outcome = TryRestore();
            if (outcome == Outcome::Wait) {
                Sleep(LOST_SCREEN_WAIT_MS);
                return false;
            }
            if (outcome == Outcome::Failed) {
                screen.gone = true;
                return false;
            }
        }
        const HRESULT result = ShowFrame(pixels, pitchPixels, width, height);
        if (result == DD_OK) {
            PaceFlips();
            return true;
        }
        // The layer finds its primary lost and restores it: waited for while
        // another program has the screen (DDERR_SURFACELOST above all), given
        // up by the next RestoreScreen otherwise.
        if (Classify(result) == Outcome::Wait) {
            screen.restorePending = true;
        } else {
            Diagnose("No screen: showing a frame failed (0x%08lx)", static_cast<unsigned long>(result));
            screen.gone = true;
        }
        return false;
    }

    bool RestoreScreen() override
    {
        if (screen.display == nullptr || screen.modeWidth == 0 || screen.gone) {
            return false;
        }
        // While another program holds the screen the restore has to wait;
        // the picture is brought back by the next flips that find it free.
        switch (TryRestore()) {
        case Outcome::Done:
            return true;
        case Outcome::Wait:
            screen.restorePending = true;
            return true;
        case Outcome::Failed:
            break;
        }
        screen.gone = true;
        return false;
    }

    void CloseDisplay() override
    {
        ReleaseChain();
        if (screen.display != nullptr) {
            if (screen.exclusive) {
                screen.display->RestoreDisplayMode();
                screen.display->SetCooperativeLevel(screen.window, DDSCL_NORMAL);
            }
            screen.display->Release();
            screen.display = nullptr;
        }
        screen.exclusive = false;
        screen.modeWidth = 0;
        screen.modeHeight = 0;
        screen.restorePending = false;
        screen.gone = false;
    }

    bool OpenWindow(const char* className, const char* title) override
    {
        if (screen.window != nullptr) {
            return false;
        }
        KeepTimerPeriod();
        HINSTANCE instance = GetModuleHandleA(nullptr);
        if (screen.registeredClass != className) {
            WNDCLASSA windowClass{};
            windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
            windowClass.lpfnWndProc = WindowEvents;
            windowClass.hInstance = instance;
            windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
            windowClass.lpszClassName = className;
            if (RegisterClassA(&windowClass) == 0) {
                Diagnose("No window: RegisterClassA failed (%lu)", GetLastError());
                return false;
            }
            screen.registeredClass = className;
        }
        screen.window = CreateWindowExA(WS_EX_TOPMOST, className, title, WS_POPUP | WS_VISIBLE, 0, 0,
                                        GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                        nullptr, instance, nullptr);
        if (screen.window == nullptr) {
            Diagnose("No window: CreateWindowExA failed (%lu)", GetLastError());
            return false;
        }
        ShowWindow(screen.window, SW_SHOW);
        UpdateWindow(screen.window);
        SetForegroundWindow(screen.window);
        SetFocus(screen.window);
        return true;
    }

    void CloseWindow() override
    {
        if (screen.window != nullptr) {
            DestroyWindow(screen.window);
            screen.window = nullptr;
        }
        screen.pending.clear();
    }

    void ScreenSize(int32_t* width, int32_t* height) override
    {
        *width = GetSystemMetrics(SM_CXSCREEN);
        *height = GetSystemMetrics(SM_CYSCREEN);
    }

    void FocusWindow() override
    {
        if (screen.window != nullptr) {
            SetForegroundWindow(screen.window);
            SetFocus(screen.window);
        }
    }

    void PumpEvents(std::vector<PlatformEvent>* events) override
    {
        MSG message{};
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE) != 0) {
            DispatchMessageA(&message);
        }
        events->insert(events->end(), screen.pending.begin(), screen.pending.end());
        screen.pending.clear();
    }

    bool WaitForEvents() override
    {
        // Until a message arrives, or a little while: a close request from the
        // console comes without one.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, EVENT_WAIT_MS, QS_ALLINPUT);
        return true;
    }

    void ShowMessageBox(const char* text, const char* caption, bool errorIcon, bool owned,
                        bool (*closeWanted)()) override
    {
        const UINT type = MB_OK | (errorIcon ? MB_ICONERROR : 0u) | (owned ? 0u : MB_SETFOREGROUND);
        boxCloseWanted = closeWanted;
        const UINT_PTR timer = SetTimer(nullptr, 0, EVENT_WAIT_MS, AskToCloseBox);
        MessageBoxA(owned ? screen.window : nullptr, text, caption, type);
        if (timer != 0) {
            KillTimer(nullptr, timer);
        }
        boxCloseWanted = nullptr;
    }

    void SetCursorShown(bool shown) override
    {
        if (shown == screen.cursorShown) {
            return;
        }
        screen.cursorShown = shown;
        // The system keeps a counter of its own: step it until it agrees.
        int counter = ShowCursor(shown ? TRUE : FALSE);
        for (int step = 0; step < 64 && (shown ? counter < 0 : counter >= 0); ++step) {
            counter = ShowCursor(shown ? TRUE : FALSE);
        }
    }

    const ResourceInfo* FindNamedResource(const char* name, const char* type) override
    {
        return FindCompiledResource(name, type);
    }

    std::string TempPath() override { return EnvironmentTempPath(); }

    bool OpenAudio(const AudioFormat& format) override { return Win32AudioOpen(format); }
    void StartAudio(const void* data, uint32_t length) override { Win32AudioStart(data, length); }
    uint64_t AudioPosition() override { return Win32AudioPosition(); }
    void StopAudio() override { Win32AudioStop(); }
    void CloseAudio() override { Win32AudioClose(); }
};

Win32Platform platform;

}  // namespace

void SetScreenFaults(ScreenFault fault)
{
    screenFault = fault;
}

PlatformBackend& RealBackend()
{
    return platform;
}
