// Start-up, the start delay and the main loop.
#include "app/shell.h"
#include "display/image_loading.h"
#include "effects/bubbles.h"
#include "effects/frame.h"
#include "effects/intro_surfaces.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/resources.h"
#include "platform/window.h"
#include <cstdio>

bool running = true;
bool active = true;
char tempDir[TEMP_DIR_LENGTH] = "";
WindowHandle mainWindow = nullptr;
InstanceHandle applicationInstance = nullptr;
int32_t showCommand = 0;

namespace {

// tempDir becomes a fresh directory of our own inside the system's temporary
// directory, so that nobody else's files or links stand where ours are written.
bool MakePrivateTempDir(const char* systemTempDir)
{
    char privateDir[TEMP_DIR_LENGTH] = "";
    if (!CreatePrivateDirectory(systemTempDir, privateDir, TEMP_DIR_LENGTH)) {
        return false;
    }
    std::snprintf(tempDir, TEMP_DIR_LENGTH, "%s", privateDir);
    return true;
}

// The window system is gone (its connection lost, a protocol error): no
// window call can be made, and only the pictures can still be given back. The
// exit code is that of a fatal error's report, not Escape's.
int32_t EndWithoutWindowSystem()
{
    DeleteTempImages(tempDir);
    return FATAL_ERROR_EXIT_CODE;
}

}  // namespace

// Asleep up to the delay's last millisecond, then reading the clock on: it
// ends on the first reading START_DELAY_MS or more past its start, where a
// wait that only read the clock would (StartDelay.SleepsAndEndsOnItsFirstReadingPastIt).
void WaitStartDelay()
{
    const uint32_t start = timeGetTime();
    for (;;) {
        const int32_t left =
            static_cast<int32_t>(START_DELAY_MS) - static_cast<int32_t>(timeGetTime() - start);
        if (left <= 0) {
            return;
        }
        if (left > 1) {
            SleepOnClock(static_cast<uint32_t>(left - 1));
        }
    }
}

DisplayHost ShellHost()
{
    return DisplayHost{mainWindow, applicationInstance, tempDir};
}

bool ComposeFrame()
{
    const FrameFailure failure = RenderFrame(ShellHost());
    if (failure.rebuildMessage != nullptr) {
        // Reported first, as the rebuild failed before the frame gave up.
        ReportFatalError(failure.rebuildMessage);
    }
    return !failure || ReportFatalError(failure.message);
}

int32_t WinMain(InstanceHandle instance, InstanceHandle /*previousInstance*/, const char* /*commandLine*/,
                int32_t show)
{
    return StartIntro(instance, show) ? RunMainLoop() : FATAL_ERROR_EXIT_CODE;
}

bool StartIntro(InstanceHandle instance, int32_t show)
{
    // A run starts from the state the process starts with.
    running = true;
    active = true;
    tempDir[0] = '\0';
    mainWindow = nullptr;
    applicationInstance = instance;
    showCommand = show;
    SetAbruptEnding(EndWithoutWindowSystem);

    // A length of TEMP_DIR_LENGTH or more means the directory did not fit and nothing was written.
    char systemTempDir[TEMP_DIR_LENGTH] = "";
    const uint32_t length = GetTempPathA(TEMP_DIR_LENGTH, systemTempDir);
    if (length == 0 || length >= TEMP_DIR_LENGTH) {
        return ReportFatalError("Could not find the temporary file path!");
    }
    if (!MakePrivateTempDir(systemTempDir) || !WriteTempImages(applicationInstance, tempDir)) {
        return ReportFatalError("Could not write to the temporary file path!");
    }
    if (!CreateMainWindow()) {
        return false;  // reported
    }
    if (const char* failed = BuildIntroSurfaces(ShellHost())) {
        return ReportFatalError(failed);
    }
    SeedBubbles();
    WaitStartDelay();
    StartMusic();  // without music the intro runs silent
    return true;
}

int32_t RunMainLoop()
{
    while (running) {
        if (active) {
            ComposeFrame();  // a failure has reported and cleared running
        } else {
            WaitMessage();  // minimised: nothing to draw until a message comes
        }
        // One message per pass, so messages are taken between frames.
        Message message{};
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) {
            if (GetMessageA(&message, nullptr, 0, 0) == 0) {
                return static_cast<int32_t>(message.wParam);
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return 1;
}
