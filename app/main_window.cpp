// The main window and its procedure: the two keys and the window's destruction.
#include "app/shell.h"
#include "display/image_loading.h"
#include "display/surface_set.h"
#include "effects/frame.h"
#include "platform/window.h"

namespace {

constexpr const char* WINDOW_CLASS_NAME = "Vantorel";
constexpr const char* WINDOW_TITLE = "Vantorel";

// What Escape and the window's destruction both give up, in this order.
void EndRun()
{
    running = false;
    active = false;
    StopMusic();
    ReleaseSurfaces();
    DeleteTempImages(tempDir);
}

}  // namespace

bool CreateMainWindow()
{
    WindowClass windowClass{};
    windowClass.style = CS_OWNDC | CS_HREDRAW | CS_VREDRAW;
    windowClass.procedure = MainWindowProc;
    windowClass.classExtraBytes = 0;
    windowClass.windowExtraBytes = 0;
    windowClass.instance = applicationInstance;
    windowClass.icon = nullptr;
    windowClass.cursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.background = nullptr;
    windowClass.menuName = nullptr;
    windowClass.className = WINDOW_CLASS_NAME;
    if (RegisterClassA(windowClass) == 0) {
        return ReportFatalError("Could not register window class!");
    }

    // The screen's size before the display mode changes.
    mainWindow = CreateWindowExA(WS_EX_TOPMOST, WINDOW_CLASS_NAME, WINDOW_TITLE, WS_POPUP | WS_VISIBLE, 0, 0,
                                 GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr,
                                 nullptr, applicationInstance, nullptr);
    if (mainWindow == nullptr) {
        return ReportFatalError("Could not create main window!");
    }
    ShowWindow(mainWindow, showCommand);
    UpdateWindow(mainWindow);
    SetFocus(mainWindow);
    return true;
}

intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_DESTROY:
        // The handle is dead from here on: a later report has no owner for its box.
        if (window == mainWindow) {
            mainWindow = nullptr;
        }
        EndRun();
        PostQuitMessage(0);
        break;
    case WM_SIZE:
        active = wParam != SIZE_MINIMIZED;
        break;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE) {
            // The loop ends with the pass that dispatched the key; the window stays.
            EndRun();
        } else if (wParam == VK_SPACE) {
            showFps = !showFps;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
