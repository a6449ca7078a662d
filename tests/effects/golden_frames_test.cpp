// Golden trace of the intro's picture: the intro started on the test backend,
// then run at fixed steps of its clock through all six text pages (reveal,
// hold, wipe, pause), every credits state and into the second cycle, with Space
// showing and hiding the frame-rate counter, against golden/frames.txt. A change
// that moves one pixel of one frame fails here and names the run of frames
// (and the clock reading, page and phase) where the picture first differs.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/app/shell_run.h"
#include "tests/golden_trace.h"

namespace {

// Far from 0, like a clock that counts from system start; the bubbles are
// seeded from the reading the start-up takes, so it is fixed here.
constexpr uint32_t START_CLOCK = 5'000'000;
constexpr uint32_t FIRST_FRAME_CLOCK = 5'010'000;
// Over PAGE_STEP_MS: the window steps every frame, the credits bar every sixth.
constexpr uint32_t FRAME_MS = 11;
// Six pages of 661 window steps, then the first 66 frames of the second cycle.
constexpr int FRAMES = 6 * 661 + 66;
// 16 frames (176 ms) per line: 252 lines, about 20 kB.
constexpr int FRAMES_PER_LINE = 16;

struct KeyPress {
    int frame;  // Space is taken in the pass of this frame, after drawing it
    const char* what;
};
const KeyPress SPACE_PRESSES[] = {
    {40, "shows the counter: 000 until the first second is measured"},
    {1500, "hides it during page 3"},
    {3400, "shows it again from page 6 into the second cycle"},
};

// Eight FNV-1a lanes over pairs of pixels, folded into one: a single chain of
// multiplications would take longer than drawing the frame.
uint64_t FrameHash(const std::vector<uint32_t>& pixels)
{
    constexpr size_t LANES = 8;
    uint64_t lane[LANES];
    for (uint64_t& h : lane)
        h = golden::FNV64_OFFSET;
    size_t i = 0;
    for (; i + 2 * LANES <= pixels.size(); i += 2 * LANES)
        for (size_t l = 0; l < LANES; ++l)
            lane[l] = golden::Fnv64Word(lane[l], pixels[i + 2 * l] | uint64_t{pixels[i + 2 * l + 1]} << 32);
    for (; i < pixels.size(); ++i)
        lane[0] = golden::Fnv64Word(lane[0], pixels[i]);
    uint64_t hash = golden::FNV64_OFFSET;
    for (uint64_t h : lane)
        hash = golden::Fnv64Word(hash, h);
    return golden::Fnv64Word(hash, pixels.size());
}

// Where the timeline stands after a frame: the page shown, its phase, the credits state.
std::string Where(const FrameTimeline& t)
{
    const int32_t pageRow = (t.nextPageRow + 900) % 1080;
    const char* phase = t.revealY < 433     ? "reveal"
                        : t.holdCount < 250 ? "hold"
                        : t.windowY < 433   ? "wipe"
                        : t.pauseCount < 50 ? "pause"
                                            : "done";
    char text[64];
    std::snprintf(text, sizeof text, "page %d %-6s credits %d bar %2d", static_cast<int>(pageRow / 180 + 1),
                  phase, static_cast<int>(t.creditsState), static_cast<int>(t.creditsBarHeight));
    return text;
}

class GoldenFrames : public ShellRun {};

TEST_F(GoldenFrames, SixPagesAndTheCounterMatchTheirTrace)
{
    std::vector<std::string> lines;
    timeline = FrameTimeline{};  // as the program starts, whatever a test before left
    testbackend::SetClock(START_CLOCK);
    ASSERT_TRUE(StartIntro(GetModuleHandleA(nullptr), SW_SHOWDEFAULT));
    testbackend::SetClockStep(0);
    ASSERT_EQ(testbackend::PresentCount(), 0);

    size_t press = 0;
    uint64_t runHash = golden::FNV64_OFFSET;
    std::string runStart;
    for (int frame = 0; frame < FRAMES; ++frame) {
        const uint32_t clock = FIRST_FRAME_CLOCK + FRAME_MS * static_cast<uint32_t>(frame);
        if (press < std::size(SPACE_PRESSES) && SPACE_PRESSES[press].frame == frame) {
            testbackend::PostKey(VK_SPACE);
            ++press;
        }
        // One pass of the main loop: the frame, then at most one message.
        testbackend::SetClock(clock);
        const bool shownBefore = showFps;
        ASSERT_TRUE(ComposeFrame()) << "frame " << frame << ": "
                                    << (testbackend::MessageBoxes().empty()
                                            ? ""
                                            : testbackend::MessageBoxes()[0].text);
        Message message{};
        if (PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE) && GetMessageA(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        ASSERT_EQ(testbackend::PresentCount(), frame + 1);

        if (frame % FRAMES_PER_LINE == 0) {
            char text[96];
            std::snprintf(text, sizeof text, "frames %4d-%4d  clock %u  %s  fps %s  ", frame,
                          frame + FRAMES_PER_LINE - 1, static_cast<unsigned>(clock), Where(timeline).c_str(),
                          shownBefore ? "shown" : "off  ");
            runStart = text;
            runHash = golden::FNV64_OFFSET;
        }
        runHash = golden::Fnv64Word(runHash, FrameHash(testbackend::PresentedFrame()));
        if (frame % FRAMES_PER_LINE == FRAMES_PER_LINE - 1)
            lines.push_back(runStart + golden::Hex(runHash, 16));
    }
    EXPECT_EQ(press, std::size(SPACE_PRESSES));

    testbackend::PostKey(VK_ESCAPE);
    EXPECT_EQ(RunMainLoop(), 1);
    EXPECT_TRUE(testbackend::MessageBoxes().empty());

    std::vector<std::string> header = {
        "frames: the intro's presented frames on the test backend. The start-up at clock " +
            std::to_string(START_CLOCK) + ",",
        "then frame n at clock " + std::to_string(FIRST_FRAME_CLOCK) + " + " + std::to_string(FRAME_MS) +
            " n, through six pages into the second cycle; Space after frames",
    };
    for (const KeyPress& p : SPACE_PRESSES)
        header.push_back("  " + std::to_string(p.frame) + ": " + p.what);
    header.insert(header.end(),
                  {
                      "One line per 16 frames: the timeline and counter as the first of them",
                      "was drawn, and an FNV-1a (64 bits) over the 16 frames' 32-bit pixels.",
                      "Made by tests/effects/golden_frames_test.cpp; VANTOREL_REGENERATE_GOLDEN=1",
                      "writes it anew.",
                  });
    EXPECT_TRUE(
        golden::Matches(std::string(GOLDEN_DIR) + "/frames.txt", header, lines, "the intro's frames"));
}

}  // namespace
