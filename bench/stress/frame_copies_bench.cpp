// RenderFrame on the test backend against the physical limit of composing a
// frame by copies: one plain memcpy of as many bytes as the frame's copies
// move. The copies are counted as they happen (BltFast and the flip are
// wrapped at link time), over frames that walk the timelines through their
// pages; the bubble blends are pixel work, not copies, and are not counted.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/intro_ready.h"
#include "effects/frame.h"
#include "platform/display.h"

namespace {

constexpr uint64_t FRAME_BYTES = 640 * 480 * 4;  // what the test backend copies at a flip
uint64_t copiedBytes = 0;
uint64_t bytesPerFrame = 0;  // measured by BM_RenderFrame, used by BM_MemcpyFrameBytes

}  // namespace

extern "C" {
int32_t __real__Z7BltFastP7SurfaceiiS0_PK4Rectj(Surface*, int32_t, int32_t, Surface*, const Rect*, uint32_t);
int32_t __real__Z4FlipP7SurfaceS0_j(Surface*, Surface*, uint32_t);

int32_t __wrap__Z7BltFastP7SurfaceiiS0_PK4Rectj(Surface* destination, int32_t x, int32_t y, Surface* source,
                                                const Rect* sourceRect, uint32_t flags)
{
    const int32_t result =
        __real__Z7BltFastP7SurfaceiiS0_PK4Rectj(destination, x, y, source, sourceRect, flags);
    if (result == DD_OK) {
        int64_t width = 0, height = 0;
        if (sourceRect != nullptr) {
            width = sourceRect->right - sourceRect->left;
            height = sourceRect->bottom - sourceRect->top;
        } else {
            SurfaceDesc desc{};
            if (GetSurfaceDesc(source, &desc) == DD_OK) {
                width = desc.width;
                height = desc.height;
            }
        }
        copiedBytes += static_cast<uint64_t>(width * height * 4);
    }
    return result;
}

int32_t __wrap__Z4FlipP7SurfaceS0_j(Surface* primary, Surface* target, uint32_t flags)
{
    const int32_t result = __real__Z4FlipP7SurfaceS0_j(primary, target, flags);
    if (result == DD_OK)
        copiedBytes += FRAME_BYTES;
    return result;
}
}

namespace {

// 11 ms of clock per frame: both window timers fire on every frame, so the
// frames pass through reveal, hold, wipe and pause of every page, and the
// credits bar of pages 2 to 4, as a 90 frames-per-second screen would.
void BM_RenderFrame(benchmark::State& state)
{
    benchintro::IntroReady intro;
    if (!intro.Ready(state))
        return;
    copiedBytes = 0;
    if (!benchintro::TimeFrames(state, [] {}))
        return;
    bytesPerFrame = copiedBytes / static_cast<uint64_t>(state.iterations());
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["copied_bytes_per_frame"] = static_cast<double>(bytesPerFrame);
}
BENCHMARK(BM_RenderFrame)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// One memcpy of a frame's copied bytes, between two buffers that stay apart.
void BM_MemcpyFrameBytes(benchmark::State& state)
{
    if (bytesPerFrame == 0) {
        state.SkipWithError("BM_RenderFrame must run first: it counts the bytes");
        return;
    }
    std::vector<unsigned char> source(bytesPerFrame, 0x5A), destination(bytesPerFrame, 0);
    for (auto _ : state) {
        std::memcpy(destination.data(), source.data(), source.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytesPerFrame));
}
BENCHMARK(BM_MemcpyFrameBytes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
