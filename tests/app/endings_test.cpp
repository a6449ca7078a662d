// The three endings: what each gives up, in which order, and the exit code.
#include <functional>

#include "shell_run.h"

namespace {

using testbackend::Op;

const std::vector<std::string> FILES_DELETED = {"DeleteFileA logo.jpg", "DeleteFileA rahmen_links.jpg",
                                                "DeleteFileA rahmen_rechts.jpg"};

std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

struct Ending {
    const char* name;
    std::function<void()> arriving;  // during the start-up
    int32_t exitCode;
    std::vector<std::string> order;  // entries of the call log, in this order
    size_t boxes;                    // a fatal error's box also shows the cursor again
};

void PrintTo(const Ending& ending, std::ostream* out)
{
    *out << ending.name;
}

const Ending ENDINGS[] = {
    // Music, then the display, then the files; the window stays.
    {"Escape", [] { testbackend::PostKey(VK_ESCAPE); }, 1,
     Then({"waveOutClose", "Release(display)"}, FILES_DELETED), 0},
    // The same from WM_DESTROY, which also posts the quit message.
    {"WindowDestroyed", [] { testbackend::PostClose(); }, 0,
     Then({"DestroyWindow", "waveOutClose", "Release(display)"}, FILES_DELETED), 0},
    // The session's ending destroys the window inside the read that delivers
    // it: everything is given up before the system may end the process.
    {"SessionEnded", [] { testbackend::PostSessionEnd(); }, 0,
     Then({"DestroyWindow", "waveOutClose", "Release(display)"}, FILES_DELETED), 0},
    // Display released and files deleted before the box, the music last (by the
    // window's destruction); the quit message is the next message.
    {"FatalErrorInAFrame", [] { testbackend::FailAfter(Op::Flip, 0); }, 0,
     Then(Then({"Release(display)"}, FILES_DELETED), {"MessageBoxA", "DestroyWindow", "waveOutClose"}), 1},
    {"FatalErrorWithTheQuitMessageNext",
     [] {
         testbackend::FailAfter(Op::Flip, 1);
         testbackend::PostKey(VK_SPACE);
     },
     0,
     {"Release(display)", "MessageBoxA", "DestroyWindow", "waveOutClose"},
     1},
    // Another message stands before the quit message: it is taken, and the loop ends with 1.
    {"FatalErrorWithAMessageBeforeTheQuit",
     [] {
         testbackend::FailAfter(Op::Flip, 1);
         testbackend::PostKey(VK_SPACE);
         testbackend::PostKey(VK_SPACE);
     },
     1,
     {"Release(display)", "MessageBoxA", "DestroyWindow", "waveOutClose"},
     1},
    // An Escape taken after the window's destruction ends nothing a second time.
    {"EscapeQueuedBehindAFatalError",
     [] {
         testbackend::FailAfter(Op::Flip, 1);
         testbackend::PostKey(VK_SPACE);
         testbackend::PostKey(VK_ESCAPE);
     },
     1,
     {"Release(display)", "MessageBoxA", "DestroyWindow", "waveOutClose"},
     1},
};

class EndingTest : public ShellRun, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndingTest, GivesEverythingUpInOrder)
{
    const Ending& ending = GetParam();

    EXPECT_EQ(RunIntro(ending.arriving), ending.exitCode);
    EXPECT_TRUE(LogHasInOrder(ending.order));
    EXPECT_EQ(testbackend::MessageBoxes().size(), ending.boxes);
    // Nothing is given up twice.
    EXPECT_EQ(CountInLog("Release(display)"), 1) << JoinLog(testbackend::CallLog());
    EXPECT_EQ(CountInLog("waveOutClose"), 1) << JoinLog(testbackend::CallLog());
    EXPECT_LE(CountInLog("DestroyWindow"), 1);
    for (const std::string& deleted : FILES_DELETED) {
        EXPECT_EQ(CountInLog(deleted), 1) << deleted;
    }
    if (ending.boxes > 0) {
        EXPECT_GE(testbackend::CursorCounter(), 0) << "the cursor stays hidden behind the box";
    }
    EXPECT_FALSE(testbackend::WaveDevice().open);
    EXPECT_FALSE(testbackend::DisplayObjectExists());
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>{});
    EXPECT_STREQ(tempDir, "");
    EXPECT_FALSE(running);
    EXPECT_FALSE(active);
}

INSTANTIATE_TEST_SUITE_P(Shell, EndingTest, ::testing::ValuesIn(ENDINGS),
                         [](const auto& row) { return std::string(row.param.name); });

// A close request while the "ERROR" box is up (the window manager, SIGTERM,
// SIGINT, SIGHUP) closes the box as the user would, and the run ends as it
// does then. The pictures are already gone while the box is up.
struct BoxEnding {
    const char* name;
    std::function<void()> before;    // before the run
    std::function<void()> arriving;  // during the start-up, when it gets that far
    size_t boxes;
    bool ownedBox;  // the first box
    int32_t exitCode;
};

void PrintTo(const BoxEnding& ending, std::ostream* out)
{
    *out << ending.name;
}

const BoxEnding BOX_ENDINGS[] = {
    // logo.jpg is written, the next picture is not.
    {"StartUpBeforeTheWindow", [] { testbackend::FailAfter(Op::WriteFile, 1); }, [] {}, 1, false, 0},
    {"StartUpWithTheWindow", [] { testbackend::FailAfter(Op::SetDisplayMode, 0); }, [] {}, 1, true, 0},
    {"InAFrameWhileTheMusicPlays", [] { testbackend::FailAfter(Op::Flip, 0); }, [] {}, 1, true, 0},
    // One request closes both boxes of a failed rebuild: it is still pending at the second.
    {"FailedRebuildsTwoBoxes", [] {},
     [] {
         testbackend::SetPrimaryLost(true);
         testbackend::FailAfter(Op::Restore, 0);
         testbackend::FailAfter(Op::DirectDrawCreateEx, 0);
     },
     2, true, 0},
};

class BoxEndingTest : public ShellRun, public ::testing::WithParamInterface<BoxEnding> {};

TEST_P(BoxEndingTest, ACloseRequestClosesTheBoxAndTheRunEnds)
{
    const BoxEnding& ending = GetParam();
    std::vector<std::string> inTempAtTheBox = {"(no box)"};
    bool displayAtTheBox = true;
    testbackend::WhileWaiting([&] {
        inTempAtTheBox = LeftInTemp();
        displayAtTheBox = testbackend::DisplayObjectExists();
        testbackend::PostClose();
    });
    ending.before();

    EXPECT_EQ(RunIntro(ending.arriving), ending.exitCode);
    const auto& boxes = testbackend::MessageBoxes();
    ASSERT_EQ(boxes.size(), ending.boxes) << JoinLog(testbackend::CallLog());
    EXPECT_EQ(boxes[0].hadOwner, ending.ownedBox);
    for (const testbackend::MessageBoxRecord& box : boxes) {
        EXPECT_TRUE(box.closedByRequest) << box.text;
    }
    EXPECT_EQ(inTempAtTheBox, std::vector<std::string>{}) << "the pictures outlived the box's appearance";
    EXPECT_FALSE(displayAtTheBox);
    EXPECT_LE(CountInLog("DestroyWindow"), 1);
    EXPECT_LE(CountInLog("waveOutClose"), 1);
    EXPECT_GE(testbackend::CursorCounter(), 0);
    EXPECT_FALSE(testbackend::WaveDevice().open);
    EXPECT_FALSE(testbackend::DisplayObjectExists());
    EXPECT_EQ(testbackend::LiveSurfaceCount(), 0);
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>{});
    EXPECT_FALSE(running);
}

INSTANTIATE_TEST_SUITE_P(Shell, BoxEndingTest, ::testing::ValuesIn(BOX_ENDINGS),
                         [](const auto& row) { return std::string(row.param.name); });

// A lost display whose rebuild fails reports twice: the build step's message in
// a box owned by the window, then "Could not restore all objects!" in a box
// without an owner, since the first report destroyed the window. Nothing is
// released, deleted or destroyed a second time.
TEST_F(ShellRun, FailedRebuildReportsTwiceTheSecondBoxWithoutOwner)
{
    // The first frame finds the display lost, the primary cannot be restored,
    // and the rebuild cannot create a display object.
    EXPECT_EQ(RunIntro([] {
                  testbackend::SetPrimaryLost(true);
                  testbackend::FailAfter(Op::Restore, 0);
                  testbackend::FailAfter(Op::DirectDrawCreateEx, 0);
              }),
              0);

    const auto& boxes = testbackend::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u) << JoinLog(testbackend::CallLog());
    EXPECT_EQ(boxes[0].text, "DirectDrawCreateEx failed! Terminate application!");
    EXPECT_TRUE(boxes[0].hadOwner);
    EXPECT_EQ(boxes[1].text, "Could not restore all objects! Terminate application!");
    EXPECT_FALSE(boxes[1].hadOwner);
    EXPECT_EQ(CountInLog("DestroyWindow"), 1);
    EXPECT_EQ(CountInLog("Release(display)"), 1);
    EXPECT_EQ(CountInLog("waveOutClose"), 1);
    EXPECT_EQ(CountInLog("DeleteFileA logo.jpg"), 1);
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>{});
}

}  // namespace
