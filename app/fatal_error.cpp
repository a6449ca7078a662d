// The one report for every failure of the display path.
#include "app/shell.h"
#include "display/image_loading.h"
#include "display/surface_set.h"
#include "platform/window.h"
#include <cstdio>

namespace {
constexpr uint32_t REPORT_TEXT_LENGTH = 512;
}

bool ReportFatalError(const char* message)
{
    running = false;
    active = false;
    // Every build of the display hides the cursor once, a rebuild again: show
    // it until it is seen, so the box never stands without one.
    while (ShowCursor(true) < 0) {
    }
    // The desktop mode comes back before the box, so the box is seen.
    ReleaseSurfaces();
    // Nothing reads the pictures once the surfaces are gone, and nothing of
    // ours is left behind however the box ends (a signal, the process killed).
    DeleteTempImages(tempDir);

    char text[REPORT_TEXT_LENGTH];
    std::snprintf(text, sizeof text, "%s Terminate application!", message);
    // Before the window exists, or after it was destroyed by an earlier report
    // (a failed rebuild reports twice), the box has no owner. A close request
    // (the window manager, SIGINT, SIGTERM, SIGHUP) closes it as the user would.
    MessageBoxA(mainWindow, text, "ERROR", MB_OK | MB_ICONERROR);

    if (mainWindow != nullptr) {
        // Its WM_DESTROY stops the music and posts the quit message; the handle
        // is forgotten first so that nothing destroys the window twice.
        WindowHandle window = mainWindow;
        mainWindow = nullptr;
        DestroyWindow(window);
    }
    return false;
}
