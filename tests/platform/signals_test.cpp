// POSIX signals as close requests: SIGINT, SIGTERM, SIGHUP and the others that end a program reach the window
// as WM_CLOSE and close a message box that is up; SIGQUIT and a hang-up that
// nohup ignores are left alone. (The Windows build's console events are its
// own; this file is left out there.)
#include <csignal>
#include <vector>

#include "platform/signals.h"
#include "tests/platform/platform_support.h"

namespace {

std::vector<uint32_t> seen;

intptr_t RecordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    seen.push_back(message);
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        seen.clear();
        window = support::OpenWindow(RecordingProcedure);
        ASSERT_NE(window, nullptr);
        InstallCloseSignals();
    }
    void TearDown() override
    {
        RestoreCloseSignals();
        DestroyWindow(window);
    }

    WindowHandle window = nullptr;
};

const int CLOSE_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

TEST_F(SignalsTest, CloseSignalsAreCloseRequestsSentToTheWindow)
{
    for (int signal : CLOSE_SIGNALS) {
        SCOPED_TRACE(signal);
        seen.clear();
        ASSERT_EQ(std::raise(signal), 0);
        Message message{};
        ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
        ASSERT_GE(seen.size(), 2u);
        EXPECT_EQ(seen[0], WM_CLOSE);
        EXPECT_EQ(seen[1], WM_DESTROY);
        EXPECT_EQ(message.message, WM_QUIT);
        EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
        EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) << "one close per signal";
        window = CreateWindowExA(0, "Test", "Test", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
    }
}

// SIGQUIT keeps its core dump, and a hang-up the starter ignored (nohup) stays
// ignored; each signal gets back what it had once the window is gone.
TEST_F(SignalsTest, SigquitAndAHangUpThatNohupIgnoresAreLeftAlone)
{
    struct Case {
        const char* name;
        int signal;
        void (*before)(int);  // the disposition the program starts with
        bool closeRequest;    // the signal then is a close request
    };
    const Case cases[] = {
        {"SIGHUP as the terminal leaves it", SIGHUP, SIG_DFL, true},
        {"SIGHUP ignored by nohup", SIGHUP, SIG_IGN, false},
        {"SIGINT", SIGINT, SIG_DFL, true},
        {"SIGTERM", SIGTERM, SIG_DFL, true},
        {"SIGQUIT", SIGQUIT, SIG_DFL, false},
        {"SIGUSR1", SIGUSR1, SIG_DFL, true},
        {"SIGUSR1 ignored by the starter", SIGUSR1, SIG_IGN, false},
        {"a real-time signal", SIGRTMIN + 1, SIG_DFL, true},
    };
    RestoreCloseSignals();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::signal(c.signal, c.before);
        InstallCloseSignals();
        struct sigaction during {};
        sigaction(c.signal, nullptr, &during);
        RestoreCloseSignals();
        struct sigaction after {};
        sigaction(c.signal, nullptr, &after);
        std::signal(c.signal, SIG_DFL);
        EXPECT_EQ(during.sa_handler != SIG_DFL && during.sa_handler != SIG_IGN, c.closeRequest);
        if (!c.closeRequest) {
            EXPECT_EQ(during.sa_handler, c.before);
        }
        EXPECT_EQ(after.sa_handler, c.before) << "given back";
    }
}

// A write to a pipe nobody reads, or beyond the file size limit, fails with
// its error instead of ending the program; both are given back afterwards.
TEST_F(SignalsTest, SigpipeAndSigxfszAreIgnoredWhileInstalled)
{
    for (int signal : {SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(signal);
        struct sigaction during {};
        sigaction(signal, nullptr, &during);
        EXPECT_EQ(during.sa_handler, SIG_IGN);
        EXPECT_EQ(std::raise(signal), 0);  // still here
        RestoreCloseSignals();
        struct sigaction after {};
        sigaction(signal, nullptr, &after);
        EXPECT_EQ(after.sa_handler, SIG_DFL);
        InstallCloseSignals();
    }
}

// While a box is up a close signal closes it, as the user would; the request
// stays pending, so the next box closes at once and the window still gets it.
TEST_F(SignalsTest, ACloseSignalWhileABoxIsUpClosesIt)
{
    for (int signal : CLOSE_SIGNALS) {
        SCOPED_TRACE(signal);
        TearDown();
        SetUp();
        support::ExpectBoxesClosedByAPendingRequest(
            window, [signal] { std::raise(signal); }, [] { return seen.empty() ? 0u : seen[0]; });
    }
}
}  // namespace
