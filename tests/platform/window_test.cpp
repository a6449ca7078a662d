// The window, its class and the message queue: one message per read, in the
// order posted; WM_DESTROY sent before DestroyWindow returns; the quit message;
// close requests; the message box and the cursor counter. (Close signals:
// signals_test.cpp.)
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/platform_support.h"

using testbackend::Op;

namespace {

// What the window procedure was called with; lParam is left out, as no test here compares it.
struct Seen {
    uint32_t message;
    uintptr_t wParam;
};

// At namespace scope because the window procedure is a plain function and has no fixture to reach.
// SetUp clears both variables for the next test.
std::vector<Seen> seen;
bool destroyReturned = false;

// Records first and then hands on to the default handling. That destroys the window on WM_CLOSE,
// so this procedure is entered again from within and WM_DESTROY lands behind WM_CLOSE in seen.
intptr_t RecordingProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    seen.push_back(Seen{message, wParam});
    if (message == WM_DESTROY) {
        EXPECT_FALSE(destroyReturned) << "WM_DESTROY arrives while DestroyWindow runs";
        // The exit code comes back as the wParam of WM_QUIT, where the destruction test looks for
        // 7.
        PostQuitMessage(7);
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        seen.clear();
        destroyReturned = false;
        // Opened after seen is cleared, which works because creation leaves nothing in seen: the
        // first test counts exactly its own three messages.
        window = support::OpenWindow(RecordingProcedure);
        ASSERT_NE(window, nullptr);
    }
    // Also runs after tests that have destroyed the window themselves; the call then returns
    // false.
    void TearDown() override { DestroyWindow(window); }

    // Takes and dispatches one message as the main loop does; its result.
    int32_t Pass()
    {
        Message message{};
        const int32_t result = GetMessageA(&message, nullptr, 0, 0);
        // The quit message gives 0 and an empty queue -1 in the test backend; neither is
        // dispatched.
        if (result > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        return result;
    }

    WindowHandle window = nullptr;
};

TEST_F(WindowTest, PeekLeavesTheMessageAndGetTakesOneAtATimeInOrder)
{
    testbackend::PostKey(VK_SPACE);
    testbackend::PostKey(VK_ESCAPE);
    testbackend::PostSize(SIZE_MINIMIZED);
    Message message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, VK_SPACE);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, VK_SPACE) << "still the first";

    struct Expected {
        const char* name;
        uint32_t message;
        uintptr_t wParam;
    };
    const Expected order[] = {{"space", WM_KEYDOWN, VK_SPACE},
                              {"escape", WM_KEYDOWN, VK_ESCAPE},
                              {"minimised", WM_SIZE, SIZE_MINIMIZED}};
    for (const Expected& expected : order) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(Pass(), 1);
        ASSERT_FALSE(seen.empty());
        // Dispatching calls the procedure directly, so the message just taken is already the last
        // one in seen.
        EXPECT_EQ(seen.back().message, expected.message);
        EXPECT_EQ(seen.back().wParam, expected.wParam);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), -1) << "the test backend never waits on an empty queue";
}

TEST_F(WindowTest, DestroyWindowSendsWmDestroyBeforeItReturns)
{
    struct Case {
        const char* name;
        std::function<void(WindowHandle)> destroy;
    };
    const Case cases[] = {
        {"DestroyWindow", [](WindowHandle w) { EXPECT_TRUE(DestroyWindow(w)); }},
        {"DefWindowProcA with WM_CLOSE", [](WindowHandle w) { DefWindowProcA(w, WM_CLOSE, 0, 0); }},
        {"a close request, sent during the queue read",
         [](WindowHandle) {
             // The close request does not come out of the queue as a message. The peek sends
             // WM_CLOSE to the procedure, the default handling destroys the window, WM_DESTROY
             // posts the quit message, and the same peek then finds it.
             testbackend::PostClose();
             Message message{};
             EXPECT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
             EXPECT_EQ(message.message, WM_QUIT) << "the quit message is next at once";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        destroyReturned = false;
        c.destroy(window);
        // From here on a late WM_DESTROY would fail the check in the procedure.
        destroyReturned = true;
        ASSERT_FALSE(seen.empty());
        // The last message and not the first, because in the two cases that go through WM_CLOSE
        // that one may come before it.
        EXPECT_EQ(seen.back().message, WM_DESTROY);
        EXPECT_FALSE(DestroyWindow(window)) << "already gone";

        Message message{};
        // Also takes the quit message off the queue, where it would otherwise meet the next row.
        EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0) << "the quit message posted from WM_DESTROY";
        EXPECT_EQ(message.message, WM_QUIT);
        EXPECT_EQ(message.wParam, 7u);

        // Messages for the dead window reach nobody.
        const size_t before = seen.size();
        // Built by hand with the old handle, like a message read before the destruction and
        // dispatched after it.
        Message stale{window, WM_KEYDOWN, VK_SPACE, 0};
        EXPECT_EQ(DispatchMessageA(&stale), 0);
        EXPECT_EQ(seen.size(), before);
        // Each row uses up its window, so the next one gets a new one and the last is left for
        // TearDown. The class outlives its windows and need not be registered again.
        window = CreateWindowExA(0, "Test", "Test", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        // Needed after the last row too: TearDown destroys the window and sends another
        // WM_DESTROY.
        destroyReturned = false;
    }
    const auto& log = testbackend::CallLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "DestroyWindow"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "PostQuitMessage"), log.end());
}

TEST_F(WindowTest, TheQuitMessageWaitsBehindMessagesPostedBeforeIt)
{
    testbackend::PostKey(VK_SPACE);
    // Posted without destroying the window, so the results run 1, 0, 1: the quit message keeps its
    // place in the queue, and the key behind it still reaches a live window.
    PostQuitMessage(3);
    testbackend::PostKey(VK_ESCAPE);
    EXPECT_EQ(Pass(), 1);
    Message message{};
    EXPECT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.wParam, 3u);
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(seen.back().wParam, VK_ESCAPE);
}

// While a box is up a close request closes it, as the user would; it stays
// pending, so the next box closes at once and the window still gets it.
TEST_F(WindowTest, ACloseRequestWhileABoxIsUpClosesIt)
{
    // The window manager's close (close signals: signals_test.cpp).
    support::ExpectBoxesClosedByAPendingRequest(
        window, [] { testbackend::PostClose(); }, [] { return seen.empty() ? 0u : seen[0].message; });
    // Without a request the box waits for the user.
    TearDown();
    // Starts over with a reset backend and a new window, called by hand within the test; the
    // framework's own TearDown still follows at the end.
    SetUp();
    testbackend::WhileWaiting([] {});
    MessageBoxA(window, "Third.", "ERROR", MB_OK | MB_ICONERROR);
    // One box and not three, since the reset has emptied the record.
    ASSERT_EQ(testbackend::MessageBoxes().size(), 1u);
    EXPECT_FALSE(testbackend::MessageBoxes()[0].closedByRequest);
}

// WaitMessage returns once a message waits, and leaves it there.
TEST_F(WindowTest, WaitMessageWaitsForAMessageAndLeavesItInTheQueue)
{
    testbackend::PostKey(VK_SPACE);
    EXPECT_TRUE(WaitMessage()) << "one is already waiting";
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(seen.back().wParam, VK_SPACE);

    // These steps are set up beforehand because WaitMessage runs them in order. The first brings
    // nothing, so the wait has to go on to the second, which posts the key.
    testbackend::WhileWaiting([] {});  // a wait in which nothing comes
    testbackend::WhileWaiting([] { testbackend::PostKey(VK_RETURN); });
    EXPECT_TRUE(WaitMessage());
    EXPECT_EQ(testbackend::MetWhilePolling(), 0);
    Message message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(message.wParam, VK_RETURN);
    EXPECT_EQ(Pass(), 1);

    // The queue is empty and no step is left, so the wait gives up with false and does not block
    // the test.
    EXPECT_FALSE(WaitMessage()) << "nothing left to come";
}

TEST_F(WindowTest, ACloseRequestBeforeTheWindowExistsWaitsForIt)
{
    // The fixture has already opened a window; it has to go first, so that the request finds none.
    ASSERT_TRUE(DestroyWindow(window));
    Message message{};
    ASSERT_EQ(GetMessageA(&message, nullptr, 0, 0), 0);  // the quit message of that destruction
    testbackend::PostClose();
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE)) << "nobody to close yet";
    window = CreateWindowExA(0, "Test", "Test", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Makes seen[0] the first message of the new window, without the WM_DESTROY of the old one.
    seen.clear();
    // The request has been kept until now: this peek sends WM_CLOSE to the new window, whose
    // default handling destroys it, and returns the resulting quit message.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0].message, WM_CLOSE);
    EXPECT_EQ(message.message, WM_QUIT);
}

TEST_F(WindowTest, OneClassOfEachNameAndOneWindowAtATime)
{
    WindowClass again{};
    again.procedure = RecordingProcedure;
    again.className = "Test";
    // The name was already registered when the fixture opened its window, so the second
    // registration returns 0.
    EXPECT_EQ(RegisterClassA(again), 0);
    EXPECT_EQ(CreateWindowExA(0, "Test", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(CreateWindowExA(0, "Unknown", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_TRUE(ShowWindow(window, SW_SHOWDEFAULT));
    EXPECT_TRUE(UpdateWindow(window));
    // SetFocus returns the previous holder of the focus: nobody at first, then the window itself.
    EXPECT_EQ(SetFocus(window), nullptr);
    EXPECT_EQ(SetFocus(window), window);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
}

TEST(WindowFaults, RegisteringAndCreatingCanBeMadeToFail)
{
    testbackend::Reset();
    testbackend::FailAfter(Op::RegisterClass, 0);
    WindowClass windowClass{};
    windowClass.procedure = support::QuietProcedure;
    windowClass.className = "Test";
    EXPECT_EQ(RegisterClassA(windowClass), 0);
    // The same name registers now, so the injected failure struck one call and left no class
    // behind.
    EXPECT_NE(RegisterClassA(windowClass), 0);
    testbackend::FailAfter(Op::CreateWindow, 0);
    EXPECT_EQ(CreateWindowExA(0, "Test", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    WindowHandle window =
        CreateWindowExA(0, "Test", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(window, nullptr);
    DestroyWindow(window);
}

TEST_F(WindowTest, MessageBoxesAreRecordedAndAlsoWrittenToStandardError)
{
    struct Case {
        const char* name;
        // A function and not a handle, so that it runs when its row is reached. The row that
        // destroys the window must stay last, as the first row needs it alive.
        std::function<WindowHandle()> owner;
        bool hadOwner;
    };
    const Case cases[] = {
        {"owned by the live window", [this] { return window; }, true},
        {"without owner", [] { return WindowHandle{nullptr}; }, false},
        {"owner already destroyed",
         [this] {
             DestroyWindow(window);
             return window;
         },
         false},
    };
    size_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called before the capture and before the box, so the destruction in the last row comes
        // ahead of MessageBoxA in the call log.
        WindowHandle owner = c.owner();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(MessageBoxA(owner, "Could not flip! Terminate application!", "ERROR", MB_OK | MB_ICONERROR),
                  IDOK);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Could not flip! Terminate application!"), std::string::npos);
        // There is no reset between the rows, so the record grows by one box each time.
        ASSERT_EQ(testbackend::MessageBoxes().size(), ++count);
        const testbackend::MessageBoxRecord& box = testbackend::MessageBoxes().back();
        EXPECT_EQ(box.hadOwner, c.hadOwner);
        EXPECT_EQ(box.text, "Could not flip! Terminate application!");
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_EQ(box.type, MB_OK | MB_ICONERROR);
        EXPECT_EQ(testbackend::CallLog().back(), "MessageBoxA");
    }
}

TEST_F(WindowTest, TheCursorCounterCountsLikeTheSystemsOwn)
{
    EXPECT_EQ(testbackend::CursorCounter(), 0);
    // The call returns the new count, so the values run 0, -1, -2, -1: one show does not undo two
    // hides. Reading the counter directly leaves it unchanged.
    EXPECT_EQ(ShowCursor(false), -1);
    EXPECT_EQ(ShowCursor(false), -2);
    EXPECT_EQ(ShowCursor(true), -1);
    EXPECT_EQ(testbackend::CursorCounter(), -1);
    EXPECT_EQ(testbackend::CallLog().back(), "ShowCursor");
}

}  // namespace
