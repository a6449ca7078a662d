#pragma once
// Where the shell stands before its first frame: the test backend at a fixed
// clock, the shell's state as at start-up, the temporary pictures written into
// a fresh directory, the main window made. The picture tests and the frame
// benchmarks start from here; it needs no test framework.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell.h"
#include "display/image_loading.h"
#include "display/surface_set.h"
#include "effects/frame.h"
#include "platform/resources.h"
#include "platform/test_backend.h"
#include "platform/window.h"
#include "tests/temp_directory.h"

namespace picturetest {

// Far from 0, like a clock that counts from system start.
constexpr uint32_t START_CLOCK = 5'000'000;

class ShellStage {
public:
    // Sets the stage; returns what could not be done, or "" when all is ready.
    std::string Enter()
    {
        testbackend::Reset();
        testbackend::SetClock(START_CLOCK);
        surfaces = SurfaceSet{};
        timeline = FrameTimeline{};
        showFps = false;
        running = true;
        active = true;
        applicationInstance = GetModuleHandleA(nullptr);
        directory = MakeTempDirectory("vantorel-picture");
        if (directory.empty())
            return "the temporary directory could not be made";
        std::snprintf(tempDir, TEMP_DIR_LENGTH, "%s/", directory.c_str());
        if (!WriteTempImages(applicationInstance, tempDir))
            return "the temporary pictures could not be written";
        if (!CreateMainWindow())
            return "the main window could not be made";
        return "";
    }

    // Takes down whatever Enter and the surface set built, also after a
    // partial Enter.
    void Leave()
    {
        ReleaseSurfaces();
        if (mainWindow != nullptr) {
            WindowHandle window = mainWindow;
            mainWindow = nullptr;
            DestroyWindow(window);
        }
        DeleteTempImages(tempDir);
        if (!directory.empty())
            rmdir(directory.c_str());
        directory.clear();
        tempDir[0] = '\0';
        testbackend::Reset();
    }

private:
    std::string directory;
};

}  // namespace picturetest
