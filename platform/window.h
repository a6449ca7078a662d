#pragma once
// Windowing and messages: one top-level window that has the keyboard, a queue of
// messages, a modal message box and the mouse cursor.
#include "platform/handles.h"
#include <cstdint>

using WindowProcedure = intptr_t (*)(WindowHandle window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

struct WindowClass {
    uint32_t style;
    WindowProcedure procedure;
    int32_t classExtraBytes;
    int32_t windowExtraBytes;
    InstanceHandle instance;
    void* icon;
    CursorHandle cursor;
    void* background;
    const char* menuName;
    const char* className;
};

struct Message {
    WindowHandle window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

// Messages.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_KEYDOWN = 0x0100;

// WM_SIZE wParam.
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;

// Virtual keys.
constexpr uintptr_t VK_RETURN = 0x0D;
constexpr uintptr_t VK_ESCAPE = 0x1B;
constexpr uintptr_t VK_SPACE = 0x20;

// Class and window styles.
constexpr uint32_t CS_VREDRAW = 0x0001;
constexpr uint32_t CS_HREDRAW = 0x0002;
constexpr uint32_t CS_OWNDC = 0x0020;
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_VISIBLE = 0x10000000;

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
constexpr int32_t IDC_ARROW = 32512;
constexpr int32_t SW_SHOWDEFAULT = 10;
constexpr uint32_t PM_NOREMOVE = 0x0000;
constexpr uint32_t PM_REMOVE = 0x0001;

// Message box.
constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONERROR = 0x10;
constexpr int32_t IDOK = 1;

uint16_t RegisterClassA(const WindowClass& windowClass);  // 0 on failure
CursorHandle LoadCursorA(InstanceHandle instance, int32_t cursorId);
WindowHandle CreateWindowExA(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                             int32_t x, int32_t y, int32_t width, int32_t height, WindowHandle parent,
                             void* menu, InstanceHandle instance, void* param);
int32_t GetSystemMetrics(int32_t index);
bool ShowWindow(WindowHandle window, int32_t showCommand);
bool UpdateWindow(WindowHandle window);
WindowHandle SetFocus(WindowHandle window);

// True when a message is waiting (any window when window is none); with
// PM_NOREMOVE the message stays in the queue.
bool PeekMessageA(Message* message, WindowHandle window, uint32_t first, uint32_t last, uint32_t removeFlags);
// Waits for and takes the next message; 0 for WM_QUIT, -1 when nothing can
// ever arrive (the test backend with an empty queue).
int32_t GetMessageA(Message* message, WindowHandle window, uint32_t first, uint32_t last);
// Waits until a message is waiting, without taking it; returns at once when one
// already is. A close request from outside is sent to the window meanwhile, as
// during any read of the queue. False when nothing can ever arrive (the test
// backend with nothing left to come).
bool WaitMessage();
bool TranslateMessage(const Message* message);
intptr_t DispatchMessageA(const Message* message);
// Default handling: WM_CLOSE destroys the window.
intptr_t DefWindowProcA(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void PostQuitMessage(int32_t exitCode);
// Sends WM_DESTROY to the window procedure before it returns.
bool DestroyWindow(WindowHandle window);

// Modal: returns when the user closes the box, or when a close request from
// outside comes while it is up, which closes the box and stays pending (a
// later box closes at once, and the window, while it lives, still gets it).
// The text goes to standard error as well, and only there where no box can be
// shown.
int32_t MessageBoxA(WindowHandle owner, const char* text, const char* caption, uint32_t type);
// Display counter as the system keeps it; the cursor shows while it is 0 or more.
int32_t ShowCursor(bool show);
