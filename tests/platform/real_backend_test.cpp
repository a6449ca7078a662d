// The real backend on SDL's dummy video driver: the window, the display mode and
// flips work without a screen; window-system events become window messages; a
// machine without any screen refuses to run invisibly.
#include <SDL.h>

#include "platform/backend.h"
#include "tests/platform/platform_support.h"

namespace {

// Each fixture test opens a screen on the dummy driver, feeds SDL events in through Push and reads
// what the backend turned them into through NextMessage. WindowEvent addresses its events to the
// window that OurWindow finds, so a screen has to be open first. The fixture's screen member is
// shared with TearDown, which closes whatever is left in it, so a test that gives a part back
// itself sets that pointer to null. The last test stands outside the fixture because it needs an
// environment with no video driver named at all.
class RealBackendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        UseRealBackend();
    }
    void TearDown() override
    {
        support::CloseScreen(screen);
        testbackend::Reset();
    }

    // SDL copies the event into its queue, so the by-value parameter may end with the call. A
    // result of 1 means queued; a filtered event gives 0 and an error a negative number.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // The one SDL window the backend made.
    static SDL_Window* OurWindow()
    {
        // SDL numbers windows upward from 1 within a process, so earlier tests may have used up
        // the low ids. Unknown ids give null and are passed over.
        for (Uint32 id = 1; id < 1000; ++id) {
            if (SDL_Window* found = SDL_GetWindowFromID(id)) {
                return found;
            }
        }
        return nullptr;
    }

    static SDL_Event WindowEvent(Uint8 kind)
    {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = kind;
        event.window.windowID = SDL_GetWindowID(OurWindow());
        return event;
    }

    // The next message for our window, skipping what SDL itself sends on showing it.
    std::optional<Message> NextMessage(uint32_t wanted)
    {
        Message message{};
        // Everything in front of the wanted message is removed and dropped, while later messages
        // stay queued. An empty result therefore means the whole queue was drained.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == wanted) {
                return message;
            }
        }
        return std::nullopt;
    }

    // Declared before screen, so it is constructed first and destroyed last: the driver is chosen
    // before SetUp runs and stays chosen through TearDown.
    support::ScopedEnv video{"SDL_VIDEODRIVER", "dummy"};
    support::Screen screen;
};

TEST_F(RealBackendTest, TheDummyScreenTakesAModeAndFlips)
{
    screen = support::OpenScreen();
    ASSERT_NE(screen.primary, nullptr);
    EXPECT_NE(OurWindow(), nullptr);
    EXPECT_EQ(Blt(screen.back, nullptr, DDBLT_COLORFILL, 0x00123456), DD_OK);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(IsLost(screen.primary), DD_OK);
    EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_GT(GetSystemMetrics(SM_CYSCREEN), 0);
    // The display's release leaves the window; a new display takes the screen again.
    EXPECT_EQ(Release(screen.primary), DD_OK);
    // Cleared so that TearDown's CloseScreen is not handed a surface that is already released.
    screen.primary = nullptr;
    EXPECT_EQ(Release(screen.display), DD_OK);
    screen.display = nullptr;
    // The new display goes into the fixture's member, which leaves its release to TearDown.
    EXPECT_EQ(DirectDrawCreateEx(&screen.display), DD_OK);
    EXPECT_EQ(SetCooperativeLevel(screen.display, screen.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    EXPECT_EQ(SetDisplayMode(screen.display, 640, 480, 32), DD_OK);
}

TEST_F(RealBackendTest, KeysBecomeKeyDownMessagesRepeatsIncluded)
{
    screen = support::OpenScreen();
    struct Case {
        const char* name;
        SDL_Keycode key;
        bool repeat;
        uintptr_t virtualKey;
    };
    // Letters show why keys need translating: SDLK_q is the lower-case 0x71, which as a virtual
    // key would be F2, while Windows uses the upper-case 'Q', 0x51.
    const Case cases[] = {
        {"escape", SDLK_ESCAPE, false, VK_ESCAPE},
        {"space", SDLK_SPACE, false, VK_SPACE},
        {"space held down", SDLK_SPACE, true, VK_SPACE},
        {"return", SDLK_RETURN, false, VK_RETURN},
        {"letter", SDLK_q, false, 'Q'},
        {"digit", SDLK_7, false, '7'},
        {"function key", SDLK_F5, false, 0x74},
        {"a key without a code of its own", SDLK_KP_5, false, 0xFC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = c.repeat ? 1 : 0;
        event.key.keysym.sym = c.key;
        Push(event);
        const std::optional<Message> message = NextMessage(WM_KEYDOWN);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(message->window, screen.window);
        EXPECT_EQ(message->wParam, c.virtualKey);
        EXPECT_EQ((message->lParam >> 30) & 1, c.repeat ? 1 : 0) << "bit 30: the key was down already";
    }
    SDL_Event up{};
    up.type = SDL_KEYUP;
    up.key.keysym.sym = SDLK_ESCAPE;
    Push(up);
    EXPECT_FALSE(NextMessage(WM_KEYDOWN).has_value()) << "releasing a key is no key-down";
}

TEST_F(RealBackendTest, MinimiseLosesThePrimaryAndTheWindowManagersCloseDestroysTheWindow)
{
    screen = support::OpenScreen();
    ASSERT_NE(OurWindow(), nullptr);

    Push(WindowEvent(SDL_WINDOWEVENT_MINIMIZED));
    std::optional<Message> size = NextMessage(WM_SIZE);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->wParam, SIZE_MINIMIZED);
    EXPECT_EQ(IsLost(screen.primary), DDERR_SURFACELOST);

    Push(WindowEvent(SDL_WINDOWEVENT_RESTORED));
    size = NextMessage(WM_SIZE);
    ASSERT_TRUE(size.has_value());
    EXPECT_EQ(size->wParam, SIZE_RESTORED);
    EXPECT_EQ(IsLost(screen.primary), DDERR_SURFACELOST) << "lost until restored";
    EXPECT_EQ(Restore(screen.primary), DD_OK);
    // The restored event alone did not end the loss; it takes the Restore call, after which flips
    // work again.
    EXPECT_EQ(IsLost(screen.primary), DD_OK);
    EXPECT_EQ(Flip(screen.primary, nullptr, DDFLIP_WAIT), DD_OK);

    // The close is sent to the window procedure during the queue read; its
    // default handling destroys the window.
    Push(WindowEvent(SDL_WINDOWEVENT_CLOSE));
    // This read is what runs the close, so it has to come before the check that the window is
    // gone.
    EXPECT_FALSE(NextMessage(WM_CLOSE).has_value()) << "sent, never queued";
    EXPECT_FALSE(DestroyWindow(screen.window)) << "already destroyed by the close";
    // The handle is stale now and must not reach CloseScreen in TearDown.
    screen.window = nullptr;
}

TEST_F(RealBackendTest, MessageBoxesOnTheDummyScreenGoToStandardErrorWithoutWaiting)
{
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        MessageBoxA(nullptr, "Could not create main window! Terminate application!", "ERROR", MB_ICONERROR),
        IDOK);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Could not create main window!"),
              std::string::npos);
}

TEST(RealBackendWithoutScreen, NoScreenAtAllMeansNoWindowAndNoDisplay)
{
    testbackend::Reset();
    UseRealBackend();
    {
        // With the fixture's "dummy" value SDL would find a driver. X11 and Wayland normally
        // locate their servers through the other two variables, so all three are taken away
        // together.
        support::ScopedEnv driver("SDL_VIDEODRIVER", std::nullopt);
        support::ScopedEnv x11("DISPLAY", std::nullopt);
        support::ScopedEnv wayland("WAYLAND_DISPLAY", std::nullopt);
        ::testing::internal::CaptureStderr();
        WindowHandle window = support::OpenWindow();
        DisplayObject* display = nullptr;
        const int32_t created = DirectDrawCreateEx(&display);
        // The capture ends only after both the window and the display were tried, so the text may
        // come from either.
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(window, nullptr);
        EXPECT_EQ(created, DDERR_NODISPLAY);
        EXPECT_EQ(display, nullptr);
        EXPECT_NE(err.find("No display"), std::string::npos) << err;
    }
    testbackend::Reset();
}

}  // namespace
