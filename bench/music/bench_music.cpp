// The mixer on its own (voices x frames, with and without ramps, forward and
// ping-pong loops) and whole modules through RenderBlock, reported as
// voice-frames per second and as the real-time factor: seconds of music
// rendered per second of CPU.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "music/file_callbacks.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "tests/music/example_modules.h"
#include "tests/music/music_test_support.h"

namespace {

constexpr int32_t RATE = 44100;

struct BenchSample {
    std::vector<int16_t> values;
    Sample sample{};

    BenchSample(uint8_t loopKind, uint32_t length) : values(length + 8, 0)
    {
        for (uint32_t k = 0; k < length; ++k) {
            values[k] =
                static_cast<int16_t>(std::lround(12000.0 * std::sin(0.05 * k) + 3000.0 * std::sin(0.31 * k)));
        }
        sample.data = values.data();
        sample.length = length;
        sample.bits = 16;
        sample.loopKind = loopKind;
        sample.loopStart = length / 4;
        sample.loopLength = length - length / 4;
        const uint32_t end = sample.loopStart + sample.loopLength;
        values[end] = loopKind == LOOP_PINGPONG ? values[end - 1] : values[sample.loopStart];
    }
};

// Mixes with the kernel family of argument `index` for the benchmark's run;
// false (and the benchmark skipped) where this processor has none.
bool UseFamily(benchmark::State& state, int index)
{
    const auto family = static_cast<MixKernel>(state.range(index));
    state.SetLabel(MixKernelName(family));
    if (!SelectMixKernel(family)) {
        state.SkipWithError("no such kernel on this processor");
        return false;
    }
    return true;
}

// Arguments: voices, frames per call, ramping (0/1), ping-pong (0/1), kernel
// family (0 scalar, 1 SSE2, 2 AVX2, 3 AVX-512), steps (0: from 0.2 to 0.9 samples a
// frame, 1: from 1.0 to 3.5), silent (0/1: both volumes 0, no ramp).
void BM_MixVoices(benchmark::State& state)
{
    const auto voiceCount = static_cast<int32_t>(state.range(0));
    const auto frames = static_cast<int32_t>(state.range(1));
    const bool ramping = state.range(2) != 0;
    const bool pingPong = state.range(3) != 0;
    const MixKernel before = SelectedMixKernel();
    if (!UseFamily(state, 4))
        return;
    const bool lowSteps = state.range(5) == 0;
    const int32_t volume = state.range(6) != 0 ? 0 : 1;
    BenchSample sample(pingPong ? LOOP_PINGPONG : LOOP_FORWARD, 20000);
    MixVoice voices[VOICE_COUNT];
    ResetVoices(voices);
    // A ramp longer than the call keeps every frame on the ramping path.
    const VolumeRamp ramp = RampForRate(ramping ? RATE * 16 : RATE);
    for (int32_t v = 0; v < voiceCount; ++v) {
        MixVoice& voice = voices[v];
        voice.sample = &sample.sample;
        voice.direction = DIRECTION_FORWARD;
        const uint64_t step = lowSteps ? (uint64_t{1} << 32) / 5 + static_cast<uint64_t>(v) * 0x02D82D82u
                                       : (uint64_t{1} << 32) + static_cast<uint64_t>(v) * 0x0A3D70A3u;
        voice.step = static_cast<uint32_t>(step >> 32);
        voice.stepFraction = static_cast<uint32_t>(step);
        voice.leftVolume = voice.seenLeftVolume = 60 * volume;
        voice.rightVolume = voice.seenRightVolume = 50 * volume;
        voice.currentLeft = 60 * 256 * volume;
        voice.currentRight = 50 * 256 * volume;
    }
    std::vector<float> mix(2 * static_cast<size_t>(frames), 0.0f);
    int32_t target = 0;
    for (auto _ : state) {
        if (ramping) {
            target = target == 100 ? 20 : 100;  // a new ramp on every call
            for (int32_t v = 0; v < voiceCount; ++v)
                voices[v].leftVolume = target;
        }
        MixVoices(voices, ramp, mix.data(), frames);
        benchmark::DoNotOptimize(mix.data());
        benchmark::ClobberMemory();
    }
    state.counters["voice_frames"] = benchmark::Counter(static_cast<double>(voiceCount) * frames,
                                                        benchmark::Counter::kIsIterationInvariantRate);
    SelectMixKernel(before);
}
BENCHMARK(BM_MixVoices)
    ->ArgNames({"voices", "frames", "ramp", "pingpong", "kernel", "steps", "silent"})
    ->ArgsProduct({{8, 64}, {884}, {0, 1}, {0, 1}, {0, 1, 2, 3}, {0, 1}, {0}})
    ->ArgsProduct({{64}, {884}, {0}, {0, 1}, {3}, {0, 1}, {1}});

// One block of mixed floats to 16-bit samples. Argument: kernel family.
void BM_ConvertToPcm16(benchmark::State& state)
{
    const MixKernel before = SelectedMixKernel();
    if (!UseFamily(state, 0))
        return;
    constexpr int32_t FRAMES = 884;
    std::vector<float> mix(2 * FRAMES);
    for (size_t k = 0; k < mix.size(); ++k)
        mix[k] = 40000.0f * std::sin(0.001f * static_cast<float>(k));
    std::vector<int16_t> pcm(2 * FRAMES);
    for (auto _ : state) {
        ConvertToPcm16(pcm.data(), mix.data(), FRAMES);
        benchmark::DoNotOptimize(pcm.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames"] = benchmark::Counter(FRAMES, benchmark::Counter::kIsIterationInvariantRate);
    SelectMixKernel(before);
}
BENCHMARK(BM_ConvertToPcm16)->ArgNames({"kernel"})->DenseRange(0, 3);

// Renders blocks of a loaded module; the real-time factor is seconds of music
// per second of CPU.
void RenderLoaded(benchmark::State& state, Module* module)
{
    if (module == nullptr) {
        state.SkipWithError("the module does not load");
        return;
    }
    Player player{};
    PrepareOutput(player, RATE);
    if (!StartRender(player, *module)) {
        state.SkipWithError("out of memory");
        ReleaseModule(module);
        return;
    }
    for (auto _ : state) {
        RenderBlock(player);
        benchmark::DoNotOptimize(player.outputRing);
    }
    state.counters["realtime_factor"] = benchmark::Counter(static_cast<double>(player.blockFrames) / RATE,
                                                           benchmark::Counter::kIsIterationInvariantRate);
    StopRender(player);
    ReleaseModule(module);
}

void BM_RenderProjectModule(benchmark::State& state)
{
    Module* module = LoadXmModule(StdioFileCallbacks(), MUSIC_XM_PATH, nullptr);
    if (module == nullptr) {
        state.SkipWithError("assets/music.xm does not load");
        return;
    }
    RenderLoaded(state, module);
}
BENCHMARK(BM_RenderProjectModule);

void BM_RenderExampleModule(benchmark::State& state, const char* name)
{
    for (const auto& [example, module] : examples::All()) {
        if (example == name) {
            RenderLoaded(state, musictest::Load(module).release());
            return;
        }
    }
    state.SkipWithError("no such example");
}
BENCHMARK_CAPTURE(BM_RenderExampleModule, chords, "chords");
BENCHMARK_CAPTURE(BM_RenderExampleModule, effects_tour, "effects_tour");
BENCHMARK_CAPTURE(BM_RenderExampleModule, thirty_two_channels, "thirty_two_channels");
BENCHMARK_CAPTURE(BM_RenderExampleModule, tiny_loops_high_notes, "tiny_loops_high_notes");

}  // namespace

BENCHMARK_MAIN();
