// How fast a frame is composed on the test backend (no window, no presentation
// beyond the backend's copy of the flipped frame), and how fast the two bubble
// blends run over bubble-sized pictures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bench/intro_ready.h"
#include "display/surface_set.h"
#include "effects/bubbles.h"
#include "effects/frame.h"
#include "platform/display.h"

namespace {

using benchintro::IntroReady;

// One whole frame: every layer, eight bubbles with reflections, the text
// window, the bar and the counter, and the flip (on this backend a swap of
// the buffers and one copy of the frame).
void BM_RenderFrame(benchmark::State& state)
{
    IntroReady intro;
    if (!intro.Ready(state))
        return;
    // Keep the bubbles on the screen and the bar on its pages.
    if (!benchintro::TimeFrames(state, [] {
            for (Bubble& b : bubbles)
                b.delay = 0;
        }))
        return;
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond);

// The flip's share of the frame above, to take it out of the figure.
void BM_FlipAlone(benchmark::State& state)
{
    IntroReady intro;
    if (!intro.Ready(state))
        return;
    for (auto _ : state)
        benchmark::DoNotOptimize(Flip(surfaces.primary, nullptr, DDFLIP_WAIT));
    state.counters["flips/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FlipAlone)->Unit(benchmark::kMicrosecond);

// Eight bubbles and their reflections with their lock pairs, the frame's only pixel work.
void BM_DrawBubbles(benchmark::State& state)
{
    IntroReady intro;
    if (!intro.Ready(state))
        return;
    for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
        const int32_t baseY = 140, y = 110;  // risen 30: the whole picture and most of its reflection
        bubbles[i] = Bubble{i % 4, 20 + 75 * i, y, baseY, 2 * baseY + 1 - y, 0};
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(DrawBubbles());
}
BENCHMARK(BM_DrawBubbles)->Unit(benchmark::kMicrosecond);

// A 31 x 30 picture, as BUBBLE 0, with about a fifth of its pixels black, over a random screen.
struct BlendData {
    static constexpr int32_t WIDTH = 31, HEIGHT = 30;
    std::vector<uint32_t> picture, screen;
    BlendData() : picture(WIDTH * HEIGHT), screen(WIDTH * HEIGHT)
    {
        std::mt19937 random(7);
        for (uint32_t& p : picture)
            p = random() % 5 == 0 ? 0 : static_cast<uint32_t>(random()) & 0xFFFFFFu;
        for (uint32_t& p : screen)
            p = static_cast<uint32_t>(random()) & 0xFFFFFFu;
    }
};

template <void (*BlendRow)(uint32_t*, const uint32_t*, int32_t)>
void BM_BlendPicture(benchmark::State& state)
{
    BlendData data;
    for (auto _ : state) {
        for (int32_t s = 0; s < BlendData::HEIGHT; ++s)
            BlendRow(data.screen.data() + s * BlendData::WIDTH, data.picture.data() + s * BlendData::WIDTH,
                     BlendData::WIDTH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BlendData::WIDTH * BlendData::HEIGHT);
}

// The channel-by-channel forms over the same picture, for comparison.
void BlendRowHalfPerChannel(uint32_t* destination, const uint32_t* source, int32_t width)
{
    for (int32_t c = 0; c < width; ++c)
        if (source[c] != 0)
            destination[c] = BlendHalfPerChannel(source[c], destination[c]);
}
void BlendRowQuarterPerChannel(uint32_t* destination, const uint32_t* source, int32_t width)
{
    for (int32_t c = 0; c < width; ++c)
        if (source[c] != 0)
            destination[c] = BlendQuarterPerChannel(source[c], destination[c]);
}

BENCHMARK(BM_BlendPicture<BlendRowHalf>)->Name("BM_BlendHalf");
BENCHMARK(BM_BlendPicture<BlendRowQuarter>)->Name("BM_BlendQuarter");
BENCHMARK(BM_BlendPicture<BlendRowHalfPerChannel>)->Name("BM_BlendHalfPerChannel");
BENCHMARK(BM_BlendPicture<BlendRowQuarterPerChannel>)->Name("BM_BlendQuarterPerChannel");

}  // namespace

BENCHMARK_MAIN();
