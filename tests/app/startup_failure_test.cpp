// Every start-up failure shows its one box and ends with exit code 0, with the
// display released, the cursor shown and nothing left in the temporary directory.
#include <functional>

#include "shell_run.h"

namespace {

using testbackend::Op;

const std::vector<uint8_t> NOT_A_JPEG = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
// A JPEG start-of-image marker followed by a cut-off frame header.
const std::vector<uint8_t> CUT_JPEG_HEADER = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00};

struct StartupFailure {
    const char* name;
    std::function<void()> arrange;
    const char* message;
    bool boxHasOwner;  // the window exists when the box shows
};

void PrintTo(const StartupFailure& failure, std::ostream* out)
{
    *out << failure.name;
}

const StartupFailure STARTUP_FAILURES[] = {
    {"TempPathNotFound", [] { testbackend::FailAfter(Op::GetTempPath, 0); },
     "Could not find the temporary file path!", false},
    {"TempPathTooLong", [] { testbackend::SetTempPath("/" + std::string(300, 'd') + "/"); },
     "Could not find the temporary file path!", false},
    {"TempPathJustTooLong",
     [] { testbackend::SetTempPath("/" + std::string(TEMP_DIR_LENGTH - 2, 'd') + "/"); },
     "Could not find the temporary file path!", false},
    // It fits, but our own directory inside it would not.
    {"TempPathLeavesNoRoom",
     [] { testbackend::SetTempPath("/" + std::string(TEMP_DIR_LENGTH - 3, 'd') + "/"); },
     "Could not write to the temporary file path!", false},
    {"PrivateDirectoryRefused", [] { testbackend::FailAfter(Op::CreatePrivateDirectory, 0); },
     "Could not write to the temporary file path!", false},
    {"FirstFileRefused", [] { testbackend::FailAfter(Op::CreateFile, 0); },
     "Could not write to the temporary file path!", false},
    {"LastFileRefused", [] { testbackend::FailAfter(Op::CreateFile, 2); },
     "Could not write to the temporary file path!", false},
    {"WriteFails", [] { testbackend::FailAfter(Op::WriteFile, 1); },
     "Could not write to the temporary file path!", false},
    {"PictureResourceMissing", [] { testbackend::RemoveResource("RAHMEN_RECHTS"); },
     "Could not write to the temporary file path!", false},
    {"PictureResourceEmpty", [] { testbackend::OverrideResource("LOGO", "JPEG", {}); },
     "Could not write to the temporary file path!", false},
    {"WindowClassRefused", [] { testbackend::FailAfter(Op::RegisterClass, 0); },
     "Could not register window class!", false},
    {"WindowRefused", [] { testbackend::FailAfter(Op::CreateWindow, 0); }, "Could not create main window!",
     false},
    {"NoDisplay", [] { testbackend::FailAfter(Op::DirectDrawCreateEx, 0); }, "DirectDrawCreateEx failed!",
     true},
    {"NoDisplayMode", [] { testbackend::FailAfter(Op::SetDisplayMode, 0); },
     "SetDisplayMode failed! No 640x480x32bpp support!", true},
    // libjpeg's fatal errors come back as a failed load, reported like any other.
    {"CorruptLogo", [] { testbackend::OverrideResource("LOGO", "JPEG", NOT_A_JPEG); },
     "CreateSurface (LOGO) failed!", true},
    {"CorruptOrnament", [] { testbackend::OverrideResource("RAHMEN_LINKS", "JPEG", CUT_JPEG_HEADER); },
     "BORDER create error!", true},
};

class StartupFailureTest : public ShellRun, public ::testing::WithParamInterface<StartupFailure> {};

TEST_P(StartupFailureTest, ReportsOnceAndEndsWithExitCode0)
{
    const StartupFailure& failure = GetParam();
    failure.arrange();

    EXPECT_EQ(RunIntro(), 0);

    const auto& boxes = testbackend::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << JoinLog(testbackend::CallLog());
    EXPECT_EQ(boxes[0].text, std::string(failure.message) + " Terminate application!");
    EXPECT_EQ(boxes[0].caption, "ERROR");
    EXPECT_EQ(boxes[0].type & MB_ICONERROR, MB_ICONERROR);
    EXPECT_EQ(boxes[0].hadOwner, failure.boxHasOwner);
    EXPECT_GE(testbackend::CursorCounter(), 0) << "the cursor stays hidden";
    EXPECT_EQ(testbackend::PresentCount(), 0) << "a frame was drawn";
    EXPECT_LE(CountInLog("Release(display)"), 1);
    EXPECT_LE(CountInLog("DestroyWindow"), 1);
    EXPECT_FALSE(testbackend::DisplayObjectExists());
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>{});
    EXPECT_STREQ(tempDir, "");
}

INSTANTIATE_TEST_SUITE_P(Shell, StartupFailureTest, ::testing::ValuesIn(STARTUP_FAILURES),
                         [](const auto& row) { return std::string(row.param.name); });

// The box is shown on the desktop: the display object is gone before it appears,
// and so are the files, whatever then becomes of the box.
TEST_F(ShellRun, FailedBuildReleasesTheDisplayAndDeletesTheFilesBeforeTheBox)
{
    testbackend::FailAfter(Op::SetDisplayMode, 0);
    EXPECT_EQ(RunIntro(), 0);
    EXPECT_TRUE(LogHasInOrder({"Release(display)", "DeleteFileA logo.jpg", "DeleteFileA rahmen_links.jpg",
                               "DeleteFileA rahmen_rechts.jpg", "MessageBoxA", "DestroyWindow"}));
}

// Before the private directory exists there is nothing of ours to delete.
TEST_F(ShellRun, TempPathFailureDeletesNothing)
{
    testbackend::FailAfter(Op::GetTempPath, 0);
    EXPECT_EQ(RunIntro(), 0);
    for (const std::string& entry : testbackend::CallLog()) {
        EXPECT_EQ(entry.rfind("DeleteFileA", 0), std::string::npos) << entry;
    }
}

}  // namespace
