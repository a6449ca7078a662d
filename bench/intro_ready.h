#pragma once
// What the frame benchmarks start from: the shell's start-up up to the first
// frame on the test backend (the picture tests' stage), the surfaces built and
// all eight bubbles rising from the start.
#include <benchmark/benchmark.h>

#include "app/shell.h"
#include "display/surface_set.h"
#include "effects/bubbles.h"
#include "effects/frame.h"
#include "effects/intro_surfaces.h"
#include "platform/test_backend.h"
#include "tests/display/shell_stage.h"

namespace benchintro {

class IntroReady {
public:
    IntroReady()
    {
        ok = stage.Enter().empty() && BuildIntroSurfaces(ShellHost()) == nullptr;
        SeedBubbles();
        for (Bubble& b : bubbles)
            b.delay = 0;
    }
    ~IntroReady() { stage.Leave(); }
    IntroReady(const IntroReady&) = delete;
    IntroReady& operator=(const IntroReady&) = delete;

    // False, with the benchmark marked failed, where the set-up failed.
    bool Ready(benchmark::State& state) const
    {
        if (!ok)
            state.SkipWithError("the surfaces could not be built");
        return ok;
    }

private:
    picturetest::ShellStage stage;
    bool ok = false;
};

// Times RenderFrame frame after frame, with the counter shown and 11 ms of
// clock per frame, so that both window timers fire on every frame. `afterFrame`
// runs after each frame, inside the timing. False, with the benchmark marked
// failed, where a frame failed.
template <typename AfterFrame>
bool TimeFrames(benchmark::State& state, AfterFrame afterFrame)
{
    bool ok = true;
    showFps = true;
    const DisplayHost host = ShellHost();
    for (auto _ : state) {
        testbackend::AdvanceClock(11);
        if (RenderFrame(host)) {
            state.SkipWithError("a frame failed");
            ok = false;
            break;
        }
        afterFrame();
    }
    showFps = false;
    return ok;
}

}  // namespace benchintro
