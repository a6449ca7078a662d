// The Windows backend's answer to a lost screen, over the real DirectDraw
// under Wine with its fault points replacing one call's answer: the three
// answers of a screen that another program holds are waited out, and any
// other failure is reported by RestoreScreen, so the layer rebuilds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <ddraw.h>

#include "platform/backend_interface.h"
#include "platform/win32_screen_faults.h"

namespace {

constexpr int32_t WIDTH = 640;
constexpr int32_t HEIGHT = 480;

constexpr size_t CALLS = static_cast<size_t>(ScreenCall::Flip) + 1;
HRESULT answers[CALLS] = {};  // DD_OK: the call's own answer

int32_t InjectedAnswer(ScreenCall call)
{
    return static_cast<int32_t>(answers[static_cast<size_t>(call)]);
}

struct LostScreen {
    const char* name;
    ScreenCall lostBy;  // the call whose answer loses the screen while a frame is shown
    HRESULT lostWith;
    HRESULT restoreAnswers;  // Restore's answer afterwards
    bool waits;              // true: RestoreScreen keeps waiting; false: it reports the loss
};

void PrintTo(const LostScreen& row, std::ostream* out)
{
    *out << row.name;
}

const LostScreen LOST_SCREENS[] = {
    {"AnotherProgramHasTheScreen", ScreenCall::Flip, DDERR_SURFACELOST, DDERR_SURFACELOST, true},
    {"AnotherProgramIsExclusive", ScreenCall::Flip, DDERR_SURFACELOST, DDERR_NOEXCLUSIVEMODE, true},
    {"LockedWhileLost", ScreenCall::Lock, DDERR_SURFACELOST, DDERR_NOEXCLUSIVEMODE, true},
    {"TheDeviceIsGone", ScreenCall::Flip, DDERR_SURFACELOST, DDERR_GENERIC, false},
    {"NoMemoryToRestore", ScreenCall::Flip, DDERR_SURFACELOST, DDERR_OUTOFVIDEOMEMORY, false},
    // A failure that is not a loss at all is not waited on either.
    {"FlipFailsOtherwise", ScreenCall::Flip, DDERR_GENERIC, DD_OK, false},
    {"UnlockFails", ScreenCall::Unlock, DDERR_NOTLOCKED, DD_OK, false},
};

class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetScreenFaults(InjectedAnswer);
        AnswerAsTheSystemDoes();
        ASSERT_TRUE(backend.OpenWindow("VantorelLostScreenTest", "VantorelLostScreenTest"));
        ASSERT_TRUE(OpenScreen());
    }

    void TearDown() override
    {
        AnswerAsTheSystemDoes();
        SetScreenFaults(nullptr);
        backend.CloseDisplay();
        backend.CloseWindow();
    }

    bool OpenScreen()
    {
        return backend.OpenDisplay() && backend.TakeScreen() && backend.SetMode(WIDTH, HEIGHT);
    }

    bool Present() { return backend.Present(frame.data(), WIDTH, WIDTH, HEIGHT); }

    static void Answer(ScreenCall call, HRESULT answer) { answers[static_cast<size_t>(call)] = answer; }

    static void AnswerAsTheSystemDoes()
    {
        for (HRESULT& answer : answers) {
            answer = DD_OK;
        }
    }

    PlatformBackend& backend = RealBackend();
    std::vector<uint32_t> frame = std::vector<uint32_t>(static_cast<size_t>(WIDTH) * HEIGHT, 0x00336699u);
};

class LostScreenTest : public ScreenTest, public ::testing::WithParamInterface<LostScreen> {};

TEST_P(LostScreenTest, WaitsWhileAnotherProgramHoldsItAndReportsAnyOtherFailure)
{
    const LostScreen& row = GetParam();
    ASSERT_TRUE(Present());

    Answer(row.lostBy, row.lostWith);
    EXPECT_FALSE(Present()) << "the frame did not reach the screen";

    Answer(ScreenCall::Restore, row.restoreAnswers);
    EXPECT_EQ(backend.RestoreScreen(), row.waits);
    EXPECT_FALSE(Present()) << "still lost";
    Answer(row.lostBy, DD_OK);
    if (row.waits) {
        // Waiting: the screen comes back by itself once it is free again.
        Answer(ScreenCall::Restore, DD_OK);
        EXPECT_TRUE(Present());
    } else {
        // Given up: asked again it still says so, and only a rebuild brings it back.
        Answer(ScreenCall::Restore, DD_OK);
        EXPECT_FALSE(backend.RestoreScreen());
        backend.CloseDisplay();
        ASSERT_TRUE(OpenScreen());
        EXPECT_TRUE(Present());
    }
}

INSTANTIATE_TEST_SUITE_P(Win32, LostScreenTest, ::testing::ValuesIn(LOST_SCREENS),
                         [](const auto& row) { return std::string(row.param.name); });

// A mode changed behind the program's back is set again and the surfaces
// made anew; while another program still holds the mode that is waited for,
// and a mode that cannot be set any more is reported.
TEST_F(ScreenTest, AWrongModeIsSetAgainOrWaitedForOrReported)
{
    ASSERT_TRUE(Present());
    Answer(ScreenCall::Flip, DDERR_SURFACELOST);
    EXPECT_FALSE(Present());
    Answer(ScreenCall::Restore, DDERR_WRONGMODE);
    EXPECT_TRUE(backend.RestoreScreen());
    Answer(ScreenCall::Flip, DD_OK);
    Answer(ScreenCall::Restore, DD_OK);
    EXPECT_TRUE(Present());

    Answer(ScreenCall::Flip, DDERR_SURFACELOST);
    EXPECT_FALSE(Present());
    Answer(ScreenCall::Restore, DDERR_WRONGMODE);
    Answer(ScreenCall::SetDisplayMode, DDERR_NOEXCLUSIVEMODE);
    EXPECT_TRUE(backend.RestoreScreen());
    Answer(ScreenCall::SetDisplayMode, DDERR_UNSUPPORTEDMODE);
    EXPECT_FALSE(backend.RestoreScreen());
}

}  // namespace
