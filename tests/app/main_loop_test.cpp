// The main loop as the shell drives it: one frame while active, then at most
// one message per pass; the start delay holds back every message.
#include "platform/clock.h"
#include "shell_run.h"

namespace {

enum class Post {
    Escape,
    Space,
    OtherKey,
    Minimise,
    Restore,
    Maximise,
    Close
};

void PostAll(const std::vector<Post>& script)
{
    for (Post post : script) {
        switch (post) {
        case Post::Escape:
            testbackend::PostKey(VK_ESCAPE);
            break;
        case Post::Space:
            testbackend::PostKey(VK_SPACE);
            break;
        case Post::OtherKey:
            testbackend::PostKey(VK_RETURN);
            break;
        case Post::Minimise:
            testbackend::PostSize(SIZE_MINIMIZED);
            break;
        case Post::Restore:
            testbackend::PostSize(SIZE_RESTORED);
            break;
        case Post::Maximise:
            testbackend::PostSize(SIZE_MAXIMIZED);
            break;
        case Post::Close:
            testbackend::PostClose();
            break;
        }
    }
}

struct LoopScript {
    const char* name;
    std::vector<Post> messages;  // posted before the run, taken one per pass
    int frames;                  // frames presented
    bool showFps;                // after the run
    int32_t exitCode;
};

void PrintTo(const LoopScript& script, std::ostream* out)
{
    *out << script.name;
}

const LoopScript LOOP_SCRIPTS[] = {
    {"EscapeEndsAfterTheFirstFrame", {Post::Escape}, 1, false, 1},
    {"OneMessagePerFrame", {Post::Space, Post::Space, Post::Space, Post::Escape}, 4, true, 1},
    {"SpaceTogglesBack", {Post::Space, Post::Space, Post::Escape}, 3, false, 1},
    {"KeyRepeatsToggleEachTime",
     {Post::Space, Post::Space, Post::Space, Post::Space, Post::Escape},
     5,
     false,
     1},
    {"OtherKeysDoNothing", {Post::OtherKey, Post::Escape}, 2, false, 1},
    {"MinimisedPassesDrawNothing", {Post::Minimise, Post::Space, Post::Space, Post::Escape}, 1, false, 1},
    {"RestoredWindowDrawsAgain", {Post::Minimise, Post::Restore, Post::Escape}, 2, false, 1},
    {"MaximisedWindowDrawsAgain", {Post::Minimise, Post::Maximise, Post::Escape}, 2, false, 1},
    // A close request is sent to the window during the first queue read, ahead
    // of what is queued; the quit message it posts ends the loop with 0 only
    // when it is the next message.
    {"CloseEndsWithTheQuitMessage", {Post::Close}, 1, false, 0},
    {"CloseIsSentAheadOfQueuedMessages", {Post::Minimise, Post::Close}, 1, false, 1},
    {"KeyQueuedBeforeTheQuitOfAClose", {Post::Close, Post::Space}, 1, false, 1},
    {"MessagesAfterEscapeAreNotTaken", {Post::Escape, Post::Space, Post::Close}, 1, false, 1},
};

class MainLoopTest : public ShellRun, public ::testing::WithParamInterface<LoopScript> {};

TEST_P(MainLoopTest, TakesOneMessagePerPass)
{
    const LoopScript& script = GetParam();

    EXPECT_EQ(RunIntro([&] { PostAll(script.messages); }), script.exitCode);
    ExpectEndedCleanly(script.frames, script.showFps);
}

INSTANTIATE_TEST_SUITE_P(Shell, MainLoopTest, ::testing::ValuesIn(LOOP_SCRIPTS),
                         [](const auto& row) { return std::string(row.param.name); });

// While minimised the loop waits for its next message instead of polling for
// it: each wait meets the next thing the user does (WhileWaiting), while a loop
// that polls would meet them only by reading its empty queue over and over.
struct MinimisedScript {
    const char* name;
    std::vector<std::vector<Post>> happenings;  // what comes during each wait, in turn
    int frames;
    bool showFps;
    int32_t exitCode;
};

void PrintTo(const MinimisedScript& script, std::ostream* out)
{
    *out << script.name;
}

const MinimisedScript MINIMISED_SCRIPTS[] = {
    {"RestoredAfterAWait", {{Post::Restore, Post::Escape}}, 2, false, 1},
    {"OneWaitPerMessage",
     {{Post::Space}, {Post::Space}, {Post::Space}, {Post::Restore, Post::Escape}},
     2,
     true,
     1},
    {"OtherKeysLeaveItWaiting", {{Post::OtherKey}, {Post::Maximise, Post::Escape}}, 2, false, 1},
    {"EscapeWhileMinimised", {{Post::Escape}}, 1, false, 1},
    // The close request is sent to the window within the wait; its quit message ends the loop.
    {"CloseWhileMinimised", {{Post::Close}}, 1, false, 0},
};

class MinimisedLoopTest : public ShellRun, public ::testing::WithParamInterface<MinimisedScript> {};

TEST_P(MinimisedLoopTest, WaitsForEachMessageInsteadOfPolling)
{
    const MinimisedScript& script = GetParam();

    EXPECT_EQ(RunIntro([&] {
                  PostAll({Post::Minimise});
                  for (const std::vector<Post>& batch : script.happenings) {
                      testbackend::WhileWaiting([batch] { PostAll(batch); });
                  }
              }),
              script.exitCode);
    EXPECT_EQ(testbackend::MetWhilePolling(), 0) << "the loop polled while minimised";
    ExpectEndedCleanly(script.frames, script.showFps);
}

INSTANTIATE_TEST_SUITE_P(Shell, MinimisedLoopTest, ::testing::ValuesIn(MINIMISED_SCRIPTS),
                         [](const auto& row) { return std::string(row.param.name); });

// A key pressed during the start-up waits: the start delay passes, the music
// starts and the first frame is drawn before the key's message is taken.
TEST_F(ShellRun, KeyDuringTheStartUpIsTakenAfterTheFirstFrame)
{
    uint32_t keyTime = 0;
    int framesWhenKeyed = -1;
    EXPECT_EQ(RunIntro([&] {
                  keyTime = timeGetTime();
                  framesWhenKeyed = testbackend::PresentCount();
                  testbackend::PostKey(VK_ESCAPE);
              }),
              1);
    EXPECT_EQ(framesWhenKeyed, 0);
    EXPECT_EQ(testbackend::PresentCount(), 1);
    EXPECT_TRUE(LogHasInOrder({"waveOutWrite", "waveOutClose"}));
    EXPECT_TRUE(testbackend::WaveDevice().openCount == 1);
    EXPECT_GE(keyTime, START_DELAY_MS);
}

// The start delay sleeps through all but its last millisecond and ends on the
// reading a wait that only read the clock ends on: the first one START_DELAY_MS
// past its start, also across the clock's wrap.
struct DelayStart {
    const char* name;
    uint32_t clock;
};
const DelayStart DELAY_STARTS[] = {
    {"FromSystemStart", 5'000'000},
    {"AcrossTheWrap", 0xFFFFFF00u},
};

class StartDelay : public ::testing::TestWithParam<DelayStart> {
protected:
    void SetUp() override { testbackend::Reset(); }
};

TEST_P(StartDelay, SleepsAndEndsOnItsFirstReadingPastIt)
{
    testbackend::SetClock(GetParam().clock);
    testbackend::SetClockStep(1);
    WaitStartDelay();
    // A wait that only read the clock would end here as well, having slept nothing.
    EXPECT_EQ(timeGetTime(), GetParam().clock + START_DELAY_MS + 1) << "the reading after the delay's last";
    EXPECT_GE(testbackend::SleptMilliseconds(), START_DELAY_MS - 2);
}

INSTANTIATE_TEST_SUITE_P(Shell, StartDelay, ::testing::ValuesIn(DELAY_STARTS),
                         [](const auto& row) { return std::string(row.param.name); });

// Without a sound device the intro runs silent, and Escape still ends it cleanly.
TEST_F(ShellRun, RunsSilentWhenNoSoundDeviceOpens)
{
    testbackend::FailAfter(testbackend::Op::WaveOutOpen, 0, -1);

    EXPECT_EQ(RunIntro([] {
                  testbackend::PostKey(VK_SPACE);
                  testbackend::PostKey(VK_ESCAPE);
              }),
              1);
    EXPECT_FALSE(testbackend::WaveDevice().playing);
    ExpectEndedCleanly(2, true);
}

}  // namespace
