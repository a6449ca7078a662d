// take_screen [MILLISECONDS]: another program taking the screen from the
// intro, as a user switching programs does. A topmost full-screen window in
// one plain colour (0x00C800) takes the activation, asking again until the
// system has made it the foreground window; it says "shown" on standard
// output once it is, and ends on Escape, on a close request or after
// MILLISECONDS (default 20000).
#include <cstdio>
#include <cstdlib>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

constexpr UINT_PTR LIFETIME_TIMER = 1;
constexpr UINT_PTR FOREGROUND_TIMER = 2;
constexpr UINT FOREGROUND_RETRY_MS = 100;
bool told = false;

void TakeForeground(HWND window)
{
    if (GetForegroundWindow() == window) {
        KillTimer(window, FOREGROUND_TIMER);
        if (!told) {
            std::printf("shown\n");
            std::fflush(stdout);
            told = true;
        }
        return;
    }
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    BringWindowToTop(window);
    SetForegroundWindow(window);
    SetFocus(window);
}

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            DestroyWindow(window);
        }
        return 0;
    case WM_TIMER:
        if (wParam == FOREGROUND_TIMER) {
            TakeForeground(window);
        } else {
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const UINT lifetime = argc > 1 ? static_cast<UINT>(std::strtoul(argv[1], nullptr, 10)) : 20000u;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = CreateSolidBrush(RGB(0x00, 0xC8, 0x00));
    windowClass.lpszClassName = "TakeScreen";
    if (RegisterClassA(&windowClass) == 0) {
        return 2;
    }
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "TakeScreen", "TakeScreen", WS_POPUP | WS_VISIBLE, 0, 0,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                  nullptr, instance, nullptr);
    if (window == nullptr) {
        return 2;
    }
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    SetTimer(window, LIFETIME_TIMER, lifetime, nullptr);
    SetTimer(window, FOREGROUND_TIMER, FOREGROUND_RETRY_MS, nullptr);
    TakeForeground(window);
    MSG message{};
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
    return 0;
}
