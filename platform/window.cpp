// The one top-level window, its class, the message queue, the message box and
// the cursor counter. Messages are kept in the order they were posted; the
// backend's window-system events become posted messages here, for every
// backend, whenever the queue is read. A close request from outside (window
// manager, SIGINT, SIGTERM, SIGHUP) is delivered to the window procedure
// during that read, as a sent message.
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/primary_loss.h"
#include "platform/signals.h"
#include "platform/window.h"
#include "platform/window_internal.h"

using Op = PlatformOp;

struct Window {
    bool alive;
    bool destroying;  // inside DestroyWindow, sending WM_DESTROY
    WindowProcedure procedure;
};

struct Cursor {
    int32_t id;
};

namespace {

struct RegisteredClass {
    std::string name;
    WindowProcedure procedure;
};

constexpr uint16_t FIRST_CLASS_ATOM = 0xC000;

std::vector<RegisteredClass> classes;
// One window at a time; the handle stays the same object after its
// destruction, so a stale handle is recognised as dead rather than dangling.
Window theWindow{false, false, nullptr};
WindowHandle focusWindow = nullptr;
std::deque<Message> queue;
bool closeRequested = false;
int32_t cursorCounter = 0;
Cursor arrowCursor{IDC_ARROW};

// lParam of WM_SIZE: the height in the high word, the width in the low one.
intptr_t SizeParameter(const PlatformEvent& event)
{
    return static_cast<intptr_t>((static_cast<uint32_t>(event.height & 0xFFFF) << 16) |
                                 static_cast<uint32_t>(event.width & 0xFFFF));
}

void GatherEvents()
{
    static std::vector<PlatformEvent> events;
    events.clear();
    ActiveBackend().PumpEvents(&events);
    for (const PlatformEvent& event : events) {
        DeliverPlatformEvent(event);
    }
    if (TakeCloseSignal()) {
        closeRequested = true;
    }
    // A request that comes before the window exists waits for it.
    if (closeRequested && theWindow.alive && !theWindow.destroying) {
        closeRequested = false;
        theWindow.procedure(&theWindow, WM_CLOSE, 0, 0);
    }
}

bool Matches(const Message& message, WindowHandle window, uint32_t first, uint32_t last)
{
    if (window != nullptr && message.window != window && message.message != WM_QUIT) {
        return false;
    }
    return (first == 0 && last == 0) || (message.message >= first && message.message <= last);
}

std::deque<Message>::iterator FindMessage(WindowHandle window, uint32_t first, uint32_t last)
{
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (Matches(*it, window, first, last)) {
            return it;
        }
    }
    return queue.end();
}

// Asked while a message box is up.
bool CloseWanted()
{
    if (TakeCloseSignal()) {
        closeRequested = true;
    }
    return closeRequested;
}

const RegisteredClass* FindClass(const char* name)
{
    for (const RegisteredClass& registered : classes) {
        if (registered.name == name) {
            return &registered;
        }
    }
    return nullptr;
}

}  // namespace

uint16_t RegisterClassA(const WindowClass& windowClass)
{
    if (Faulted(Op::RegisterClass)) {
        return 0;
    }
    if (windowClass.className == nullptr || windowClass.procedure == nullptr ||
        FindClass(windowClass.className) != nullptr) {
        return 0;
    }
    classes.push_back(RegisteredClass{windowClass.className, windowClass.procedure});
    return static_cast<uint16_t>(FIRST_CLASS_ATOM + classes.size() - 1);
}

CursorHandle LoadCursorA(InstanceHandle /*instance*/, int32_t cursorId)
{
    return cursorId == IDC_ARROW ? &arrowCursor : nullptr;
}

WindowHandle CreateWindowExA(uint32_t /*exStyle*/, const char* className, const char* title,
                             uint32_t /*style*/, int32_t /*x*/, int32_t /*y*/, int32_t /*width*/,
                             int32_t /*height*/, WindowHandle /*parent*/, void* /*menu*/,
                             InstanceHandle /*instance*/, void* /*param*/)
{
    if (Faulted(Op::CreateWindow)) {
        return nullptr;
    }
    const RegisteredClass* windowClass = className == nullptr ? nullptr : FindClass(className);
    if (windowClass == nullptr || theWindow.alive) {
        return nullptr;
    }
    // Always the topmost full-screen window that has the keyboard, whatever
    // position and size are asked for.
    if (!ActiveBackend().OpenWindow(className, title == nullptr ? "" : title)) {
        return nullptr;
    }
    theWindow = Window{true, false, windowClass->procedure};
    return &theWindow;
}

int32_t GetSystemMetrics(int32_t index)
{
    int32_t width = 0;
    int32_t height = 0;
    if (index != SM_CXSCREEN && index != SM_CYSCREEN) {
        return 0;
    }
    ActiveBackend().ScreenSize(&width, &height);
    return index == SM_CXSCREEN ? width : height;
}

bool ShowWindow(WindowHandle window, int32_t /*showCommand*/)
{
    return WindowAlive(window);  // shown since its creation
}

bool UpdateWindow(WindowHandle window)
{
    return WindowAlive(window);
}

WindowHandle SetFocus(WindowHandle window)
{
    if (!WindowAlive(window)) {
        return nullptr;
    }
    WindowHandle previous = focusWindow;
    focusWindow = window;
    ActiveBackend().FocusWindow();
    return previous;
}

bool PeekMessageA(Message* message, WindowHandle window, uint32_t first, uint32_t last, uint32_t removeFlags)
{
    GatherEvents();
    auto found = FindMessage(window, first, last);
    if (found == queue.end()) {
        return false;
    }
    if (message != nullptr) {
        *message = *found;
    }
    if ((removeFlags & PM_REMOVE) != 0) {
        queue.erase(found);
    }
    return true;
}

int32_t GetMessageA(Message* message, WindowHandle window, uint32_t first, uint32_t last)
{
    for (;;) {
        GatherEvents();
        auto found = FindMessage(window, first, last);
        if (found != queue.end()) {
            const Message taken = *found;
            queue.erase(found);
            if (message != nullptr) {
                *message = taken;
            }
            return taken.message == WM_QUIT ? 0 : 1;
        }
        if (!ActiveBackend().WaitForEvents()) {
            return -1;  // nothing can ever arrive: waiting would hang
        }
    }
}

bool WaitMessage()
{
    for (;;) {
        GatherEvents();
        if (!queue.empty()) {
            return true;
        }
        if (!ActiveBackend().WaitForEvents()) {
            return false;
        }
    }
}

bool TranslateMessage(const Message* message)
{
    // Nobody reads character messages, so none are made.
    return message != nullptr && message->message == WM_KEYDOWN;
}

intptr_t DispatchMessageA(const Message* message)
{
    if (message == nullptr || !WindowAlive(message->window) || theWindow.procedure == nullptr) {
        return 0;
    }
    return theWindow.procedure(message->window, message->message, message->wParam, message->lParam);
}

intptr_t DefWindowProcA(WindowHandle window, uint32_t message, uintptr_t /*wParam*/, intptr_t /*lParam*/)
{
    if (message == WM_CLOSE) {
        DestroyWindow(window);
    }
    return 0;
}

void PostQuitMessage(int32_t exitCode)
{
    LogCall("PostQuitMessage");
    queue.push_back(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(static_cast<intptr_t>(exitCode)), 0});
}

bool DestroyWindow(WindowHandle window)
{
    if (!WindowAlive(window) || theWindow.destroying) {
        return false;
    }
    LogCall("DestroyWindow");
    theWindow.destroying = true;
    // Sent, not posted: the procedure has run before DestroyWindow returns.
    theWindow.procedure(window, WM_DESTROY, 0, 0);
    ActiveBackend().CloseWindow();
    theWindow = Window{false, false, nullptr};
    focusWindow = nullptr;
    return true;
}

int32_t MessageBoxA(WindowHandle owner, const char* text, const char* caption, uint32_t type)
{
    LogCall("MessageBoxA");
    const char* shownText = text == nullptr ? "" : text;
    const char* shownCaption = caption == nullptr ? "" : caption;
    // Always on standard error as well: a terminal user sees it there, and so
    // does everyone where no box can be shown.
    std::fprintf(stderr, "%s: %s\n", shownCaption, shownText);
    std::fflush(stderr);
    ActiveBackend().ShowMessageBox(shownText, shownCaption, (type & MB_ICONERROR) != 0, WindowAlive(owner),
                                   CloseWanted);
    return IDOK;
}

int32_t ShowCursor(bool show)
{
    LogCall("ShowCursor");
    cursorCounter += show ? 1 : -1;
    ActiveBackend().SetCursorShown(cursorCounter >= 0);
    return cursorCounter;
}

void DeliverPlatformEvent(const PlatformEvent& event)
{
    switch (event.kind) {
    case PlatformEventKind::KeyDown: {
        // Repeats are key-downs too; bit 30 says the key was already down.
        const uint32_t repeat = event.repeat ? (1u << 30) : 0u;
        const uint32_t scanCode = (event.scanCode & 0xFFu) << 16;
        PostWindowMessage(WM_KEYDOWN, event.key, static_cast<intptr_t>(1u | scanCode | repeat));
        break;
    }
    case PlatformEventKind::Minimised:
        // The screen is someone else's until the primary is restored.
        SetPrimaryLostState(true);
        PostWindowMessage(WM_SIZE, SIZE_MINIMIZED, 0);
        break;
    case PlatformEventKind::Restored:
        PostWindowMessage(WM_SIZE, SIZE_RESTORED, SizeParameter(event));
        break;
    case PlatformEventKind::Maximised:
        PostWindowMessage(WM_SIZE, SIZE_MAXIMIZED, SizeParameter(event));
        break;
    case PlatformEventKind::CloseRequested:
        closeRequested = true;
        break;
    case PlatformEventKind::SessionEnding:
        // Nothing may wait for a later read: the system can end the process
        // once this returns. The window's destruction is the ending that
        // gives everything up.
        if (theWindow.alive && !theWindow.destroying) {
            DestroyWindow(&theWindow);
        }
        break;
    case PlatformEventKind::ScreenLost:
        SetPrimaryLostState(true);
        break;
    }
}

bool WindowAlive(WindowHandle window)
{
    return window != nullptr && window == &theWindow && theWindow.alive;
}

void RequestWindowClose()
{
    closeRequested = true;
}

void PostWindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    queue.push_back(Message{theWindow.alive ? &theWindow : nullptr, message, wParam, lParam});
}

int32_t CursorDisplayCounter()
{
    return cursorCounter;
}

void ResetWindowState()
{
    classes.clear();
    theWindow = Window{false, false, nullptr};
    focusWindow = nullptr;
    queue.clear();
    closeRequested = false;
    cursorCounter = 0;
    RestoreCloseSignals();
    TakeCloseSignal();
}
