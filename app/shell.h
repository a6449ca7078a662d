#pragma once
// The application shell: run flags, the temporary directory, the main window,
// the one fatal-error report, and the calls into the music player.
#include "display/image_loading.h"
#include "display/surface_set.h"
#include "platform/handles.h"
#include <cstdint>

constexpr uint32_t START_DELAY_MS = 1000;
// A run ended by a fatal error (after its report, or by the window system's loss).
constexpr int32_t FATAL_ERROR_EXIT_CODE = 0;

extern bool running;  // the main loop runs while set
extern bool active;   // frames are composed only while set
// Our private directory inside the temporary directory, ending in '/'; empty
// until it is made and again once the temporary files are deleted.
extern char tempDir[TEMP_DIR_LENGTH];
extern WindowHandle mainWindow;
extern InstanceHandle applicationInstance;
extern int32_t showCommand;  // as passed to WinMain; shows the window once

int32_t WinMain(InstanceHandle instance, InstanceHandle previousInstance, const char* commandLine,
                int32_t showCommand);
// WinMain's two halves. StartIntro: the temporary images, the window, the
// surfaces, the bubbles, the start delay and the music; false after a failure,
// which it has reported. RunMainLoop: frames and messages until the run ends;
// the exit code.
bool StartIntro(InstanceHandle instance, int32_t showCommand);
int32_t RunMainLoop();
// Step 7 of the start-up: START_DELAY_MS on the clock, in which nothing is drawn and no message taken.
void WaitStartDelay();
intptr_t MainWindowProc(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool CreateMainWindow();
// What the display path is lent now: the main window, the instance, tempDir.
DisplayHost ShellHost();
// One frame (RenderFrame); its failure is reported here and ends the run. False after a failure.
bool ComposeFrame();
// Shows "<message> Terminate application!" in a box titled "ERROR" and ends the run; returns false.
// The one report for every failure of the display path: the lower layers hand their messages up.
bool ReportFatalError(const char* message);
bool StartMusic();
void StopMusic();
