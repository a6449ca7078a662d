#include <gtest/gtest.h>
#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "example_modules.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music_test_support.h"

namespace {

constexpr int64_t ONE = int64_t{1} << 32;

// A sample laid out as the loader leaves it: length + 8 values, guard written.
struct OwnedSample {
    std::vector<int16_t> values;
    Sample sample{};
    ~OwnedSample() { std::free(sample.unrolled); }
    OwnedSample(const OwnedSample&) = delete;
    OwnedSample& operator=(const OwnedSample&) = delete;

    OwnedSample(std::vector<int16_t> plain, uint8_t loopKind, uint32_t loopStart, uint32_t loopLength)
        : values(std::move(plain))
    {
        sample.length = static_cast<uint32_t>(values.size());
        values.resize(values.size() + 8, 0);
        sample.data = values.data();
        sample.loopKind = loopKind;
        sample.bits = 16;
        if (loopKind == LOOP_NONE) {
            sample.loopStart = 0;
            sample.loopLength = sample.length;
        } else {
            sample.loopStart = loopStart;
            sample.loopLength = loopLength;
            const uint32_t end = loopStart + loopLength;
            values[end] = loopKind == LOOP_PINGPONG ? values[end - 1] : values[loopStart];
        }
    }
};

std::vector<int16_t> Constant(size_t count, int16_t value)
{
    return std::vector<int16_t>(count, value);
}

int64_t PositionOf(const MixVoice& voice)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(voice.position)) << 32) |
                                voice.positionFraction);
}

void SetPosition(MixVoice& voice, int64_t position)
{
    voice.position = static_cast<int32_t>(position >> 32);
    voice.positionFraction = static_cast<uint32_t>(position);
}

void SetStep(MixVoice& voice, uint64_t step)
{
    voice.step = static_cast<uint32_t>(step >> 32);
    voice.stepFraction = static_cast<uint32_t>(step);
}

// Fills values with random 16-bit values.
template <typename Values>
void FillRandom(Values& values, std::mt19937& random)
{
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (int16_t& v : values)
        v = static_cast<int16_t>(value(random));
}

// A sample's loop (or none) and where on it, and which way, a voice starts:
// a row of the tables that follow a voice through its loop frame by frame.
struct LoopCase {
    const char* name;
    uint8_t kind;
    uint32_t loopStart, loopLength;
    uint64_t step;
    int64_t position;
    int32_t direction;
};

// Mixes with one family of inner loops and puts the one in use back after;
// a family this build or processor cannot run is skipped, named.
class KernelFamily : public ::testing::TestWithParam<MixKernel> {
protected:
    void SetUp() override
    {
        if (!SelectMixKernel(GetParam())) {
            GTEST_SKIP() << "no " << MixKernelName(GetParam()) << " kernel in this build or processor";
        }
    }
    void TearDown() override { SelectMixKernel(familyBefore); }

    const MixKernel familyBefore = SelectedMixKernel();
};

std::string FamilyName(const ::testing::TestParamInfo<MixKernel>& info)
{
    return MixKernelName(info.param);
}

#define EVERY_FAMILY                                                                                         \
    ::testing::Values(MixKernel::SCALAR, MixKernel::SSE2, MixKernel::AVX2, MixKernel::AVX512,                \
                      MixKernel::SIMD128),                                                                   \
        FamilyName

// Every voice test runs with each family.
class Mixer : public KernelFamily {
protected:
    void SetUp() override
    {
        KernelFamily::SetUp();
        ResetVoices(voices);
    }

    // Mixes the fixture's voices at 44100 Hz.
    void Mix(float* destination, int32_t frameCount) { MixVoices(voices, ramp, destination, frameCount); }

    MixVoice voices[VOICE_COUNT] = {};
    const VolumeRamp ramp = RampForRate(44100);

    // Voice 0 playing at steady volumes (the ramp has already landed).
    MixVoice& Steady(const Sample& sample, int32_t left, int32_t right, uint64_t step)
    {
        MixVoice& voice = voices[0];
        voice.sample = &sample;
        voice.direction = DIRECTION_FORWARD;
        voice.leftVolume = voice.seenLeftVolume = left;
        voice.rightVolume = voice.seenRightVolume = right;
        voice.currentLeft = left * 256;
        voice.currentRight = right * 256;
        SetStep(voice, step);
        return voice;
    }

    // Voice 0 steady on the case's sample, at its position and direction.
    MixVoice& StartedAt(const Sample& sample, int32_t left, int32_t right, const LoopCase& c)
    {
        MixVoice& voice = Steady(sample, left, right, c.step);
        SetPosition(voice, c.position);
        voice.direction = c.direction;
        return voice;
    }

    // Voice 0 as a restart leaves it: silent, ramp not begun.
    MixVoice& Restarted(const Sample& sample, int32_t left, int32_t right, uint64_t step)
    {
        MixVoice& voice = Steady(sample, left, right, step);
        voice.currentLeft = voice.currentRight = 0;
        voice.rampFramesLeft = 0;
        return voice;
    }
};

TEST_P(Mixer, SettingsFromTheOutputRate)
{
    EXPECT_EQ(ramp.frames, 128);
    EXPECT_EQ(ramp.reciprocal, 1.0f / 128.0f);
    EXPECT_EQ(RampForRate(22050).frames, 64);
    EXPECT_EQ(RampForRate(48000).frames, 139);
    EXPECT_EQ(RampForRate(48000).reciprocal, 1.0f / 139.0f);
    EXPECT_EQ(RampForRate(100).frames, 1) << "at least one frame";
}

TEST_P(Mixer, ResetMakesEveryVoiceIdleWithStepOne)
{
    voices[7].sample = &EmptySample;
    voices[7].volume = 99;
    ResetVoices(voices);
    for (int32_t i = 0; i < VOICE_COUNT; ++i) {
        EXPECT_EQ(voices[i].index, i);
        EXPECT_EQ(voices[i].sample, nullptr);
        EXPECT_EQ(voices[i].step, 1u);
        EXPECT_EQ(voices[i].stepFraction, 0u);
        EXPECT_EQ(voices[i].volume, 0);
    }
}

TEST_P(Mixer, SteadyVoiceAddsValueTimesGainAndConvertsTo8160)
{
    OwnedSample s(Constant(4000, 16384), LOOP_FORWARD, 0, 4000);
    Steady(s.sample, 127, 0, ONE);
    std::vector<float> mix(2 * 884, 0.0f);
    Mix(mix.data(), 884);
    const float expected = 16384.0f * (127.0f / 255.0f);
    std::vector<int16_t> pcm(2 * 884);
    ConvertToPcm16(pcm.data(), mix.data(), 884);
    for (int k = 0; k < 884; ++k) {
        ASSERT_FLOAT_EQ(mix[2 * k], expected) << "frame " << k;
        ASSERT_EQ(mix[2 * k + 1], 0.0f) << "frame " << k;
        ASSERT_EQ(pcm[2 * k], 8160) << "frame " << k;
        ASSERT_EQ(pcm[2 * k + 1], 0) << "frame " << k;
    }
}

TEST_P(Mixer, MixAddsToWhatTheBufferHolds)
{
    OwnedSample s(Constant(100, 1000), LOOP_FORWARD, 0, 100);
    Steady(s.sample, 255, 255, ONE);
    std::vector<float> mix(2 * 10, 5.0f);
    Mix(mix.data(), 10);
    for (float value : mix) {
        EXPECT_FLOAT_EQ(value, 1005.0f);
    }
}

TEST_P(Mixer, RestartRampsUpFromSilenceAndLandsExactly)
{
    OwnedSample s(Constant(4000, 10000), LOOP_FORWARD, 0, 4000);
    MixVoice& voice = Restarted(s.sample, 63, 63, ONE);
    std::vector<float> mix(2 * 300, 0.0f);
    Mix(mix.data(), 300);
    const double perFrame = 63.0 / 255.0 / 128.0;
    EXPECT_EQ(mix[0], 0.0f);
    EXPECT_EQ(mix[1], 0.0f);
    for (int k = 1; k < 128; ++k) {
        ASSERT_NEAR(mix[2 * k], 10000.0 * perFrame * k, 0.01) << "frame " << k;
        ASSERT_NEAR(mix[2 * k + 1], 10000.0 * perFrame * k, 0.01) << "frame " << k;
    }
    const float steady = 10000.0f * (63.0f / 255.0f);
    for (int k = 128; k < 300; ++k) {
        ASSERT_EQ(mix[2 * k], steady) << "frame " << k;
        ASSERT_EQ(mix[2 * k + 1], steady) << "frame " << k;
    }
    EXPECT_EQ(voice.currentLeft, 16128);
    EXPECT_EQ(voice.currentRight, 16128);
    EXPECT_EQ(voice.rampFramesLeft, 0);
    EXPECT_EQ(voice.leftRampStep, 0.0f);
}

TEST_P(Mixer, RampSplitAcrossCallsContinuesFromWholeVolumes)
{
    OwnedSample s(Constant(4000, 10000), LOOP_FORWARD, 0, 4000);
    MixVoice& voice = Restarted(s.sample, 64, 0, ONE);
    std::vector<float> mix(2 * 64, 0.0f);
    Mix(mix.data(), 64);
    EXPECT_EQ(voice.rampFramesLeft, 64);
    EXPECT_EQ(voice.currentLeft, 64 * 256 / 2);  // halfway, as a whole 8.8 value
    Mix(mix.data(), 64);
    EXPECT_EQ(voice.rampFramesLeft, 0);
    EXPECT_EQ(voice.currentLeft, 64 * 256);
}

TEST_P(Mixer, TargetChangeMidRampStartsANewFullRamp)
{
    OwnedSample s(Constant(4000, 10000), LOOP_FORWARD, 0, 4000);
    MixVoice& voice = Restarted(s.sample, 100, 40, ONE);
    std::vector<float> mix(2 * 64, 0.0f);
    Mix(mix.data(), 64);  // halfway: 50 and 20
    ASSERT_EQ(voice.currentLeft >> 8, 50);
    ASSERT_EQ(voice.currentRight >> 8, 20);
    voice.leftVolume = 0;
    voice.rightVolume = 20;  // equal to the whole part of the current right volume
    Mix(mix.data(), 1);
    EXPECT_EQ(voice.rampFramesLeft, 127);
    EXPECT_EQ(voice.seenLeftVolume, 0);
    EXPECT_FLOAT_EQ(voice.leftRampStep, -50.0f / 255.0f / 128.0f);
    EXPECT_EQ(voice.rightRampStep, 0.0f);
}

TEST_P(Mixer, SampleWithoutLoopEndsAfterExactlyItsFrames)
{
    OwnedSample s(Constant(1000, 100), LOOP_NONE, 0, 0);
    MixVoice& voice = Steady(s.sample, 255, 255, ONE / 2);
    std::vector<float> first(2 * 1500, 0.0f);
    Mix(first.data(), 1500);
    ASSERT_EQ(voice.sample, &s.sample);
    std::vector<float> stretch(2 * 884, 0.0f);
    Mix(stretch.data(), 884);
    int mixed = 0;
    for (int k = 0; k < 884; ++k) {
        mixed += stretch[2 * k] != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(mixed, 500);  // 2000 frames in all
    EXPECT_NE(stretch[2 * 499], 0.0f);
    EXPECT_EQ(stretch[2 * 500], 0.0f);
    EXPECT_EQ(voice.sample, nullptr);
    EXPECT_EQ(voice.position, 0);
    EXPECT_EQ(voice.positionFraction, 0u);
}

TEST_P(Mixer, EmptySampleMixesNothingAndStopsAtOnce)
{
    MixVoice& voice = Restarted(EmptySample, 63, 63, ONE);
    std::vector<float> mix(2 * 16, 0.0f);
    Mix(mix.data(), 16);
    EXPECT_EQ(voice.sample, nullptr);
    for (float value : mix) {
        EXPECT_EQ(value, 0.0f);
    }
}

TEST_P(Mixer, OneFramePieceMixesOneFrameWithAndWithoutRamp)
{
    struct Case {
        const char* name;
        bool ramp;
    };
    for (const Case& c : {Case{"steady", false}, Case{"ramping", true}}) {
        SCOPED_TRACE(c.name);
        ResetVoices(voices);
        OwnedSample s(Constant(100, 1000), LOOP_FORWARD, 0, 100);
        MixVoice& voice =
            c.ramp ? Restarted(s.sample, 60, 60, ONE + ONE / 4) : Steady(s.sample, 60, 60, ONE + ONE / 4);
        std::vector<float> mix(2 * 4, 0.0f);
        Mix(mix.data(), 1);
        EXPECT_EQ(PositionOf(voice), ONE + ONE / 4);
        EXPECT_EQ(mix[2], 0.0f);
        EXPECT_EQ(mix[3], 0.0f);
        EXPECT_EQ(voice.rampFramesLeft, c.ramp ? 127 : 0);
        EXPECT_EQ(mix[0], c.ramp ? 0.0f : 1000.0f * (60.0f / 255.0f));
    }
}

TEST_P(Mixer, NothingHappensForEmptyStretches)
{
    OwnedSample s(Constant(100, 1000), LOOP_FORWARD, 0, 100);
    MixVoice& voice = Steady(s.sample, 60, 60, ONE);
    float mix[2] = {0.0f, 0.0f};
    Mix(mix, 0);
    Mix(mix, -5);
    EXPECT_EQ(PositionOf(voice), 0);
    EXPECT_EQ(mix[0], 0.0f);
}

TEST_P(Mixer, InterpolatesLinearlyBetweenNeighbours)
{
    OwnedSample s({0, 1000, 2000, 3000}, LOOP_NONE, 0, 0);
    Steady(s.sample, 255, 255, ONE / 4);
    std::vector<float> mix(2 * 16, 0.0f);
    Mix(mix.data(), 16);
    for (int k = 0; k < 12; ++k) {
        EXPECT_FLOAT_EQ(mix[2 * k], 250.0f * static_cast<float>(k)) << "frame " << k;
    }
    // Toward the value after the end, which is 0 without a loop.
    EXPECT_FLOAT_EQ(mix[2 * 13], 2250.0f);
}

TEST_P(Mixer, ForwardLoopComesBackBelowTheLoopEnd)
{
    OwnedSample s(Constant(200, 50), LOOP_FORWARD, 100, 50);
    MixVoice& voice = Steady(s.sample, 100, 100, 120 * ONE);
    SetPosition(voice, 140 * ONE + 12345);
    std::vector<float> mix(2 * 8, 0.0f);
    Mix(mix.data(), 1);
    // 260 -> 210 -> 160 -> 110, the fraction untouched.
    EXPECT_EQ(PositionOf(voice), 110 * ONE + 12345);
    EXPECT_EQ(voice.direction, DIRECTION_FORWARD);
}

TEST_P(Mixer, PingPongBouncesAtExactEnds)
{
    OwnedSample s(Constant(40, 50), LOOP_PINGPONG, 10, 20);
    MixVoice& voice = Steady(s.sample, 100, 100, ONE);
    std::vector<float> mix(2 * 8, 0.0f);
    SetPosition(voice, 29 * ONE);
    Mix(mix.data(), 1);
    EXPECT_EQ(PositionOf(voice), 30 * ONE - 1);
    EXPECT_EQ(voice.direction, DIRECTION_BACKWARD);

    SetPosition(voice, 11 * ONE);
    Mix(mix.data(), 1);
    EXPECT_EQ(PositionOf(voice), 10 * ONE);
    EXPECT_EQ(voice.direction, DIRECTION_FORWARD);
}

// The boundary rules written as loops, to check the remainders against.
void NaiveBoundary(const Sample& sample, int64_t& position, int32_t& direction)
{
    const int64_t start = int64_t{sample.loopStart} << 32;
    const int64_t end = start + (int64_t{sample.loopLength} << 32);
    if (sample.loopKind == LOOP_FORWARD) {
        do {
            position -= end - start;
        } while (position >= end);
        return;
    }
    bool forward = direction == DIRECTION_FORWARD;
    while (true) {
        if (forward) {
            position = 2 * end - position - 1;
            direction = DIRECTION_BACKWARD;
            forward = false;
            if (position >= start)
                return;
        } else {
            position = 2 * start - position;
            direction = DIRECTION_FORWARD;
            forward = true;
            if (position < end)
                return;
        }
    }
}

// Frame by frame with the naive boundary rules.
void NaivePlay(const Sample& sample, int64_t& position, int32_t& direction, uint64_t step, int frames)
{
    const int64_t start = int64_t{sample.loopStart} << 32;
    const int64_t end = start + (int64_t{sample.loopLength} << 32);
    for (int k = 0; k < frames; ++k) {
        position += direction == DIRECTION_FORWARD ? static_cast<int64_t>(step) : -static_cast<int64_t>(step);
        const bool reached = direction == DIRECTION_FORWARD ? position >= end : position <= start;
        if (reached)
            NaiveBoundary(sample, position, direction);
    }
}

TEST_P(Mixer, BoundariesMatchRepeatedSubtractionAndBouncing)
{
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t loopStart, loopLength;
        uint64_t step;
    };
    const Case cases[] = {
        {"forward, step below the loop", LOOP_FORWARD, 3, 5, ONE + ONE / 3},
        {"forward, step many loops long", LOOP_FORWARD, 3, 5, 37 * ONE + 977},
        {"forward, one-sample loop", LOOP_FORWARD, 0, 1, 7 * ONE + ONE / 2},
        {"ping-pong, step below the loop", LOOP_PINGPONG, 2, 6, ONE - 12345},
        {"ping-pong, step over one loop", LOOP_PINGPONG, 2, 6, 9 * ONE + 3},
        {"ping-pong, step many loops long", LOOP_PINGPONG, 4, 3, 41 * ONE + ONE / 7},
        {"ping-pong, one-sample loop", LOOP_PINGPONG, 1, 1, 5 * ONE + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVoices(voices);
        OwnedSample s(Constant(16, 100), c.kind, c.loopStart, c.loopLength);
        MixVoice& voice = Steady(s.sample, 10, 10, c.step);
        int64_t position = 0;
        int32_t direction = DIRECTION_FORWARD;
        std::vector<float> mix(2 * 7, 0.0f);
        for (int call = 0; call < 40; ++call) {
            Mix(mix.data(), 7);
            NaivePlay(s.sample, position, direction, c.step, 7);
            ASSERT_EQ(PositionOf(voice), position) << "after call " << call;
            ASSERT_EQ(voice.direction, direction) << "after call " << call;
        }
    }
}

// Loops that a few frames or a single frame cross, mixed in pieces of several
// lengths: every frame must sound at the position the boundary rules give,
// bit for bit, and the voice must stop where they leave it.
TEST_P(Mixer, ShortLoopsSoundEveryFrameWhereTheBoundaryRulesPutIt)
{
    const LoopCase cases[] = {
        {"forward, one-sample loop", LOOP_FORWARD, 5, 1, 7 * ONE + ONE / 2, 5 * ONE, DIRECTION_FORWARD},
        {"forward, a few frames a loop", LOOP_FORWARD, 3, 5, ONE + ONE / 3, 4 * ONE + 77, DIRECTION_FORWARD},
        {"forward, just under the run limit", LOOP_FORWARD, 2, 37, 3 * ONE + 12345, 2 * ONE,
         DIRECTION_FORWARD},
        {"forward, entered from before the loop", LOOP_FORWARD, 9, 2, 3 * ONE + 999, 0, DIRECTION_FORWARD},
        {"forward, many loops a frame", LOOP_FORWARD, 4, 3, 1000 * ONE + 31, 6 * ONE, DIRECTION_FORWARD},
        {"ping-pong, one-sample loop", LOOP_PINGPONG, 1, 1, 5 * ONE + 1, ONE, DIRECTION_FORWARD},
        {"ping-pong, a few frames a leg", LOOP_PINGPONG, 2, 6, ONE - 12345, 3 * ONE, DIRECTION_FORWARD},
        {"ping-pong, many loops a frame", LOOP_PINGPONG, 4, 3, 41 * ONE + ONE / 7, 5 * ONE,
         DIRECTION_FORWARD},
        {"ping-pong, starting backward", LOOP_PINGPONG, 3, 4, 2 * ONE + 5, 6 * ONE + 9, DIRECTION_BACKWARD},
        {"ping-pong, entered from before the loop", LOOP_PINGPONG, 8, 2, ONE + ONE / 2, ONE,
         DIRECTION_FORWARD},
        {"ping-pong, steps landing on the ends", LOOP_PINGPONG, 2, 3, 3 * ONE, 2 * ONE + 3,
         DIRECTION_BACKWARD},
        {"ping-pong, long legs", LOOP_PINGPONG, 2, 40, ONE / 2 + 3, 2 * ONE, DIRECTION_FORWARD},
    };
    std::mt19937 random(77);
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVoices(voices);
        std::vector<int16_t> values(64);
        FillRandom(values, random);
        OwnedSample s(values, c.kind, c.loopStart, c.loopLength);
        MixVoice& voice = StartedAt(s.sample, 200, 90, c);
        int64_t position = c.position;
        int32_t direction = c.direction;
        const float gainLeft = 200.0f / 255.0f;
        const float gainRight = 90.0f / 255.0f;
        for (int frames : {7, 1, 300, 4, 61}) {
            std::vector<float> mix(2 * frames, 0.5f);
            std::vector<float> expected(2 * frames, 0.5f);
            for (int k = 0; k < frames; ++k) {
                // One frame of the per-frame reference at the position the rules give.
                MixRun frame{position, c.step, gainLeft, gainRight, 0.0f, 0.0f};
                MixRunReference(&expected[2 * k], 1, s.values.data(), frame, false, false);
                NaivePlay(s.sample, position, direction, c.step, 1);
            }
            Mix(mix.data(), frames);
            ASSERT_EQ(mix, expected) << "piece of " << frames;
            ASSERT_EQ(PositionOf(voice), position) << "piece of " << frames;
            ASSERT_EQ(voice.direction, direction) << "piece of " << frames;
        }
    }
}

TEST_P(Mixer, HugeStepOnTinyLoopStaysInsideTheLoop)
{
    // A step of about 2^20 samples per frame on a one-sample loop.
    OwnedSample s(Constant(4, 100), LOOP_PINGPONG, 1, 1);
    MixVoice& voice = Steady(s.sample, 10, 10, (uint64_t{1} << 52) + 12345);
    std::vector<float> mix(2 * 4096, 0.0f);
    Mix(mix.data(), 4096);
    EXPECT_GE(PositionOf(voice), 1 * ONE);
    EXPECT_LT(PositionOf(voice), 2 * ONE);
    OwnedSample f(Constant(4, 100), LOOP_FORWARD, 1, 1);
    MixVoice& other = Steady(f.sample, 10, 10, (uint64_t{1} << 52) + 999);
    Mix(mix.data(), 4096);
    EXPECT_GE(PositionOf(other), 1 * ONE);
    EXPECT_LT(PositionOf(other), 2 * ONE);
}

TEST_P(Mixer, VoicesAddUpAndIdleOnesCostNothing)
{
    OwnedSample a(Constant(100, 1000), LOOP_FORWARD, 0, 100);
    OwnedSample b(Constant(100, -300), LOOP_FORWARD, 0, 100);
    Steady(a.sample, 255, 0, ONE);
    voices[40] = voices[0];
    voices[40].index = 40;
    voices[40].sample = &b.sample;
    std::vector<float> mix(2 * 4, 0.0f);
    Mix(mix.data(), 4);
    EXPECT_FLOAT_EQ(mix[0], 700.0f);
    EXPECT_FLOAT_EQ(mix[1], 0.0f);
}

// Silent voices take a short cut: their position moves in closed form and
// they add nothing. What they leave must be what the runs leave, so a twin at
// the smallest audible volume, mixed the long way into a buffer of its own,
// moves in step; both follow the boundary rules frame by frame, and the
// silent voice's buffer keeps its bits (adding s x 0 to a sum changes nothing).
TEST_P(Mixer, SilentVoicesMoveAsAudibleOnesAndAddNothing)
{
    const LoopCase cases[] = {
        {"forward loop, crossed now and then", LOOP_FORWARD, 10, 40, ONE + ONE / 3, 12 * ONE,
         DIRECTION_FORWARD},
        {"forward loop, entered from before it", LOOP_FORWARD, 30, 20, ONE / 2 + 7, 0, DIRECTION_FORWARD},
        {"forward loop, crossed every frame", LOOP_FORWARD, 5, 3, 2 * ONE + 99, 6 * ONE, DIRECTION_FORWARD},
        {"forward loop, many loops a frame", LOOP_FORWARD, 4, 3, 1000 * ONE + 31, 6 * ONE, DIRECTION_FORWARD},
        {"ping-pong, long legs", LOOP_PINGPONG, 8, 40, ONE - 12345, 9 * ONE, DIRECTION_FORWARD},
        {"ping-pong, starting backward", LOOP_PINGPONG, 8, 40, ONE + ONE / 5, 30 * ONE + 5,
         DIRECTION_BACKWARD},
        {"ping-pong, a bounce every few frames", LOOP_PINGPONG, 2, 6, ONE + 12345, 3 * ONE,
         DIRECTION_FORWARD},
        {"ping-pong, steps landing on the ends", LOOP_PINGPONG, 2, 3, 3 * ONE, 2 * ONE + 3,
         DIRECTION_BACKWARD},
        {"ping-pong, one-sample loop", LOOP_PINGPONG, 1, 1, 5 * ONE + 1, ONE, DIRECTION_FORWARD},
        {"ping-pong, entered from before it", LOOP_PINGPONG, 40, 4, ONE / 3, 0, DIRECTION_FORWARD},
        {"no loop, ending inside a piece", LOOP_NONE, 0, 0, ONE / 4 + 3, 0, DIRECTION_FORWARD},
        {"no loop, ending on a piece's last frame", LOOP_NONE, 0, 0, ONE, 49 * ONE, DIRECTION_FORWARD},
        {"no loop, already at its end", LOOP_NONE, 0, 0, ONE, 64 * ONE, DIRECTION_FORWARD},
    };
    std::mt19937 random(31);
    std::uniform_real_distribution<float> held(-20000.0f, 20000.0f);
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVoices(voices);
        std::vector<int16_t> values(64);
        FillRandom(values, random);
        OwnedSample s(values, c.kind, c.loopStart, c.loopLength);
        MixVoice& silent = StartedAt(s.sample, 0, 0, c);
        MixVoice twins[VOICE_COUNT] = {};
        ResetVoices(twins);
        twins[0] = silent;
        twins[0].leftVolume = twins[0].seenLeftVolume = 1;
        twins[0].currentLeft = 256;
        int64_t position = c.position;
        int32_t direction = c.direction;
        bool playing = true;
        for (int frames : {7, 1, 300, 4, 61, 13, 884}) {
            std::vector<float> mix(2 * frames);
            for (float& v : mix)
                v = held(random);
            const std::vector<float> before = mix;
            std::vector<float> twinMix(2 * frames, 0.0f);
            Mix(mix.data(), frames);
            MixVoices(twins, ramp, twinMix.data(), frames);
            if (playing && c.kind == LOOP_NONE) {
                // Stops once it reaches the end of its 64 values.
                position += static_cast<int64_t>(c.step) * frames;
                playing = position < int64_t{64} << 32;
            } else if (playing) {
                NaivePlay(s.sample, position, direction, c.step, frames);
            }
            ASSERT_EQ(mix, before) << "piece of " << frames;
            ASSERT_EQ(silent.sample, twins[0].sample) << "piece of " << frames;
            ASSERT_EQ(PositionOf(silent), PositionOf(twins[0])) << "piece of " << frames;
            ASSERT_EQ(silent.direction, twins[0].direction) << "piece of " << frames;
            ASSERT_EQ(silent.sample != nullptr, playing) << "piece of " << frames;
            if (playing) {
                ASSERT_EQ(PositionOf(silent), position) << "piece of " << frames;
                ASSERT_EQ(silent.direction, direction) << "piece of " << frames;
            } else {
                ASSERT_EQ(PositionOf(silent), 0) << "piece of " << frames;
            }
        }
        // Heard again, it sounds where its twin does.
        if (silent.sample != nullptr) {
            for (MixVoice* voice : {&silent, &twins[0]}) {
                voice->leftVolume = voice->seenLeftVolume = 90;
                voice->rightVolume = voice->seenRightVolume = 200;
                voice->currentLeft = 90 * 256;
                voice->currentRight = 200 * 256;
            }
            std::vector<float> mix(2 * 300, 0.25f);
            std::vector<float> twinMix = mix;
            Mix(mix.data(), 300);
            MixVoices(twins, ramp, twinMix.data(), 300);
            EXPECT_EQ(mix, twinMix);
        }
    }
}

// A voice fading out to 0 is silent from the frame its ramp lands: the rest of
// the piece keeps the buffer's bits, and it goes on moving as its twin does.
TEST_P(Mixer, AFadeToSilenceAddsNothingAfterItsRamp)
{
    OwnedSample s(Constant(4000, 9000), LOOP_FORWARD, 100, 3000);
    MixVoice& voice = Steady(s.sample, 60, 30, ONE + ONE / 7);
    MixVoice twins[VOICE_COUNT] = {};
    ResetVoices(twins);
    twins[0] = voice;
    voice.leftVolume = voice.rightVolume = 0;  // the channel moved on: fade out
    twins[0].leftVolume = 0;
    twins[0].rightVolume = 1;
    std::vector<float> mix(2 * 884, 3.0f);
    std::vector<float> twinMix = mix;
    Mix(mix.data(), 884);
    MixVoices(twins, ramp, twinMix.data(), 884);
    for (int k = ramp.frames; k < 884; ++k) {
        ASSERT_EQ(mix[2 * k], 3.0f) << "frame " << k;
        ASSERT_EQ(mix[2 * k + 1], 3.0f) << "frame " << k;
    }
    EXPECT_NE(mix[0], 3.0f);
    EXPECT_EQ(voice.rampFramesLeft, 0);
    EXPECT_EQ(PositionOf(voice), PositionOf(twins[0]));
}

// The ramp's rounding is std::lround's: halfway cases away from 0, and the
// floats just beside them.
TEST(MixerRounding, HalfwayAwayFromZeroAsLroundRounds)
{
    std::vector<float> values = {0.0f,    -0.0f,      0.5f,        -0.5f,       1.5f,      -1.5f,
                                 2.5f,    -2.5f,      16128.5f,    65279.5f,    -65279.5f, 1e-30f,
                                 -1e-30f, 8388607.5f, -8388607.5f, 16777216.0f, 1e9f};
    for (float halfway : {0.5f, 1.5f, 2.5f, 255.5f, 4095.5f}) {
        values.push_back(std::nextafter(halfway, 0.0f));
        values.push_back(std::nextafter(halfway, 1e9f));
        values.push_back(-std::nextafter(halfway, 0.0f));
    }
    std::mt19937 random(8);
    std::uniform_real_distribution<float> any(-16777216.0f, 16777216.0f);
    for (int k = 0; k < 100000; ++k)
        values.push_back(any(random) / static_cast<float>(1 << (k % 24)));
    // The reference in double, where v + 0.5 is exact: some C runtimes'
    // lround (mingw's) add 0.5 in float and round 0.49999997 up.
    for (float v : values) {
        const double d = v;
        ASSERT_EQ(RoundToInt(v), static_cast<long>(std::trunc(d + (d < 0 ? -0.5 : 0.5)))) << v;
    }
}

// Byte for byte, the fields of two voices (no padding: all are 32 bits wide
// but the pointer, which is aligned).
bool SameVoice(const MixVoice& a, const MixVoice& b)
{
    return a.sample == b.sample && PositionOf(a) == PositionOf(b) && a.direction == b.direction &&
           a.seenLeftVolume == b.seenLeftVolume && a.seenRightVolume == b.seenRightVolume &&
           a.currentLeft == b.currentLeft && a.currentRight == b.currentRight &&
           a.leftRampStep == b.leftRampStep && a.rightRampStep == b.rightRampStep &&
           a.rampFramesLeft == b.rampFramesLeft;
}

// A tick mixed across a block edge in one call gives what two calls, one to
// the edge and one after it, give: the same sums (voices added in the same
// order into a buffer holding other values) and the same voices, for ramps
// that run over the edge or end on it, steady voices on long and short loops
// and crossing boundaries at the edge, silent ones and a sample that ends.
TEST_P(Mixer, MixingAcrossAnEdgeEqualsTwoCalls)
{
    struct Case {
        const char* name;
        LoopCase loop;
        int32_t left, right;  // targets
        int32_t currentLeft, currentRight, rampFramesLeft;
        int32_t frames, edge;
    };
    const int32_t steady = -1;  // current = target x 256, no ramp
    const Case cases[] = {
        {"restart ramp running over the edge",
         {"", LOOP_FORWARD, 0, 3000, ONE + 77, 0, DIRECTION_FORWARD},
         90,
         30,
         0,
         0,
         0,
         882,
         800},
        {"ramp ending on the edge",
         {"", LOOP_FORWARD, 0, 3000, ONE / 3, 0, DIRECTION_FORWARD},
         40,
         200,
         0,
         0,
         0,
         500,
         128},
        {"ramp begun before, cut by the edge",
         {"", LOOP_FORWARD, 10, 2000, 2 * ONE + 5, 20 * ONE, DIRECTION_FORWARD},
         0,
         0,
         60 * 256,
         10 * 256,
         0,
         300,
         37},
        {"fade out on a ping-pong loop",
         {"", LOOP_PINGPONG, 100, 300, ONE + ONE / 7, 350 * ONE, DIRECTION_BACKWARD},
         0,
         0,
         127 * 256,
         127 * 256,
         0,
         882,
         881},
        {"steady, long loop",
         {"", LOOP_FORWARD, 0, 3000, ONE - 3, 5 * ONE, DIRECTION_FORWARD},
         100,
         50,
         steady,
         steady,
         0,
         882,
         440},
        {"steady, boundary on the edge",
         {"", LOOP_FORWARD, 0, 100, ONE, 60 * ONE, DIRECTION_FORWARD},
         70,
         70,
         steady,
         steady,
         0,
         300,
         40},
        {"steady, short loop",
         {"", LOOP_FORWARD, 20, 9, 3 * ONE + 1234, 22 * ONE, DIRECTION_FORWARD},
         255,
         1,
         steady,
         steady,
         0,
         882,
         2},
        {"steady, short ping-pong loop",
         {"", LOOP_PINGPONG, 20, 5, ONE + ONE / 2, 21 * ONE, DIRECTION_FORWARD},
         12,
         240,
         steady,
         steady,
         0,
         700,
         699},
        {"silent",
         {"", LOOP_PINGPONG, 4, 50, 3 * ONE / 2, 7 * ONE, DIRECTION_FORWARD},
         0,
         0,
         steady,
         steady,
         0,
         882,
         100},
        {"sample ending before the edge",
         {"", LOOP_NONE, 0, 0, 4 * ONE, 0, DIRECTION_FORWARD},
         80,
         80,
         steady,
         steady,
         0,
         882,
         881},
        {"sample ending after the edge",
         {"", LOOP_NONE, 0, 0, 4 * ONE, 0, DIRECTION_FORWARD},
         80,
         80,
         0,
         0,
         0,
         2000,
         100},
    };
    std::mt19937 random(77);
    std::uniform_real_distribution<float> held(-3000.0f, 3000.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> values(3100);
        FillRandom(values, random);
        OwnedSample s(values, c.loop.kind, c.loop.loopStart, c.loop.loopLength);
        ResetVoices(voices);
        // The case's voice on slots 0 and 7, an audible steady one between them.
        MixVoice& voice = StartedAt(s.sample, c.left, c.right, c.loop);
        if (c.currentLeft != steady) {
            voice.currentLeft = c.currentLeft;
            voice.currentRight = c.currentRight;
            voice.rampFramesLeft = c.rampFramesLeft;
            voice.seenLeftVolume = voice.seenRightVolume = -1;  // a new target
        }
        OwnedSample other(Constant(100, 5000), LOOP_FORWARD, 0, 100);
        voices[3] = voice;
        voices[3].index = 3;
        voices[3].sample = &other.sample;
        voices[3].direction = DIRECTION_FORWARD;
        SetPosition(voices[3], 0);
        voices[3].rampFramesLeft = 0;
        voices[3].rightVolume = voices[3].seenRightVolume = voices[3].currentRight = 0;
        voices[3].leftVolume = voices[3].seenLeftVolume = 33;
        voices[3].currentLeft = 33 * 256;
        voices[7] = voice;
        voices[7].index = 7;
        MixVoice twins[VOICE_COUNT];
        std::copy(std::begin(voices), std::end(voices), std::begin(twins));
        std::vector<float> across(2 * c.frames);
        for (float& v : across)
            v = held(random);
        std::vector<float> twice = across;
        MixVoicesAcross(voices, ramp, across.data(), c.frames, c.edge);
        MixVoices(twins, ramp, twice.data(), c.edge);
        MixVoices(twins, ramp, twice.data() + 2 * c.edge, c.frames - c.edge);
        ASSERT_TRUE(across == twice) << "first difference at value "
                                     << std::mismatch(across.begin(), across.end(), twice.begin()).first -
                                            across.begin();
        for (int v : {0, 3, 7})
            EXPECT_TRUE(SameVoice(voices[v], twins[v])) << "voice " << v;
    }
}

// A short forward loop plays from its unrolled copy: the same sums and, after
// every call, the same voice as with the loop played from the sample itself,
// for loops of two values to just under the copy's length, steps small and
// large against the loop, ramps and silence, entered from before the loop.
TEST_P(Mixer, UnrolledShortLoopsPlayAsTheLoopItself)
{
    struct Case {
        const char* name;
        uint32_t loopStart, loopLength;
        uint64_t step;
        int64_t position;
        int32_t left, right;
        bool restart;  // ramping up from silence
    };
    const Case cases[] = {
        {"32 values, step 1.3", 10, 32, ONE + ONE * 3 / 10, 12 * ONE + 5, 100, 60, false},
        {"two values", 3, 2, ONE / 3, 3 * ONE, 80, 80, false},
        {"142 values, ramp", 0, 142, 2 * ONE + 77, 0, 127, 10, true},
        {"1023 values, step 0.25", 50, 1023, ONE / 4 + 1, 1000 * ONE, 30, 200, false},
        {"entered from before the loop", 200, 40, ONE + ONE / 9, 0, 255, 255, true},
        {"step as long as the copy", 5, 33, 70 * ONE + 3, 6 * ONE, 90, 90, false},
        {"silent", 7, 64, ONE * 3 / 2, 9 * ONE, 0, 0, false},
    };
    std::mt19937 random(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> values(c.loopStart + c.loopLength + 20);
        FillRandom(values, random);
        OwnedSample plain(values, LOOP_FORWARD, c.loopStart, c.loopLength);
        OwnedSample unrolled(values, LOOP_FORWARD, c.loopStart, c.loopLength);
        ASSERT_TRUE(UnrollShortLoop(unrolled.sample));
        ASSERT_GE(unrolled.sample.unrolledLength, UNROLLED_LOOP_VALUES);
        ASSERT_EQ(unrolled.sample.unrolledLength % c.loopLength, 0u);
        const LoopCase at{"", LOOP_FORWARD, c.loopStart, c.loopLength, c.step, c.position, DIRECTION_FORWARD};
        ResetVoices(voices);
        MixVoice& voice = c.restart ? Restarted(unrolled.sample, c.left, c.right, c.step)
                                    : StartedAt(unrolled.sample, c.left, c.right, at);
        SetPosition(voice, c.position);
        MixVoice twins[VOICE_COUNT];
        std::copy(std::begin(voices), std::end(voices), std::begin(twins));
        twins[0].sample = &plain.sample;
        for (int frames : {1, 7, 882, 884, 3000, 13, 64, 2000}) {
            std::vector<float> mix(2 * frames, 0.5f);
            std::vector<float> twinMix = mix;
            Mix(mix.data(), frames);
            MixVoices(twins, ramp, twinMix.data(), frames);
            ASSERT_TRUE(mix == twinMix)
                << "piece of " << frames << ", first difference at value "
                << std::mismatch(mix.begin(), mix.end(), twinMix.begin()).first - mix.begin();
            MixVoice twin = twins[0];
            twin.sample = twin.sample == &plain.sample ? &unrolled.sample : twin.sample;
            ASSERT_TRUE(SameVoice(voice, twin)) << "piece of " << frames;
        }
    }
}

// Only forward loops shorter than the copy are unrolled, and not those of one
// value, which sound the same value on every frame.
TEST_P(Mixer, OnlyShortForwardLoopsAreUnrolled)
{
    OwnedSample longLoop(Constant(2000, 1), LOOP_FORWARD, 0, UNROLLED_LOOP_VALUES);
    OwnedSample oneValue(Constant(100, 1), LOOP_FORWARD, 50, 1);
    OwnedSample pingPong(Constant(100, 1), LOOP_PINGPONG, 0, 10);
    OwnedSample none(Constant(100, 1), LOOP_NONE, 0, 0);
    for (OwnedSample* s : {&longLoop, &oneValue, &pingPong, &none}) {
        EXPECT_FALSE(UnrollShortLoop(s->sample));
        EXPECT_EQ(s->sample.unrolled, nullptr);
    }
}

// count values followed by a page the process may not read, where the
// system allows: a read past them faults at once (masked vector loads never
// touch what their mask leaves out, so only a read that counts faults).
class GuardedValues {
public:
    explicit GuardedValues(size_t count) : valueCount(count)
    {
#if defined(__unix__)
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        mapped = (count * sizeof(int16_t) + page - 1) / page * page + page;
        void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) {
            base = static_cast<char*>(memory);
            if (mprotect(base + mapped - page, page, PROT_NONE) == 0) {
                values = reinterpret_cast<int16_t*>(base + mapped - page) - count;
                return;
            }
        }
#endif
        storage.resize(count);
        values = storage.data();
    }
    ~GuardedValues()
    {
#if defined(__unix__)
        if (base != nullptr)
            munmap(base, mapped);
#endif
    }
    GuardedValues(const GuardedValues&) = delete;
    GuardedValues& operator=(const GuardedValues&) = delete;

    int16_t* data()
    {
        return values;
    }
    int16_t* begin()
    {
        return values;
    }
    int16_t* end()
    {
        return values + valueCount;
    }

private:
    size_t valueCount;
    int16_t* values = nullptr;
    std::vector<int16_t> storage;
    char* base = nullptr;
    size_t mapped = 0;
};

// The run kernels of each family against the plain reference, bit for bit:
// steps below one and two samples (where the wide loop reads a stretch of
// values at once) and above, both directions, ramping or not, run lengths
// around the widths of the loops, and runs that end on the sample's last
// value, with nothing readable after the 8 values the loader keeps after the
// sample (ASan does not see masked vector loads; the guard page does).
class MixerKernels : public KernelFamily {};

TEST_P(MixerKernels, RunsEqualTheReference)
{
    struct Case {
        const char* name;
        bool ramping, backward;
        uint64_t step;
    };
    const Case cases[] = {
        {"steady forward, step 3.07", false, false, (uint64_t{3} << 32) + 0x12345678u},
        {"steady backward, step 3.07", false, true, (uint64_t{3} << 32) + 0x12345678u},
        {"ramp forward, step 3.07", true, false, (uint64_t{3} << 32) + 0x12345678u},
        {"ramp backward, step 3.07", true, true, (uint64_t{3} << 32) + 0x12345678u},
        {"steady forward, step 0.19", false, false, ONE / 5 - 77},
        {"steady backward, step 0.19", false, true, ONE / 5 - 77},
        {"ramp forward, step 0.99", true, false, ONE - 1},
        {"steady forward, step 1", false, false, ONE},
        {"steady backward, step 1.5", false, true, ONE + ONE / 2},
        {"ramp backward, step 1.99", true, true, 2 * ONE - 1},
        {"steady forward, step 2", false, false, 2 * ONE},
        {"steady forward, step 0.001", false, false, ONE / 1000},
        {"steady forward, 7000 samples a frame", false, false, 7000 * ONE + 3},
    };
    std::mt19937 random(1234);
    for (const Case& c : cases) {
        for (int frames : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 100, 999}) {
            for (bool atEnd : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frames) + " frames" +
                             (atEnd ? ", ending on the last value" : ""));
                // The run's frames lie on span samples; when atEnd the last
                // frame (forward) or the first (backward) is on the sample's
                // last value, length - 1, whose right neighbour is the guard,
                // and the data ends 8 values after the sample as the loader
                // leaves it, with no readable byte after them.
                const uint64_t span = (static_cast<uint64_t>(frames - 1) * c.step >> 32) + 1;
                const uint64_t length = span + 40;
                GuardedValues data(static_cast<size_t>(length + 8));
                FillRandom(data, random);
                MixRun start{};
                const int64_t fraction = 0x9abcdef0;
                const int64_t low = static_cast<int64_t>(atEnd ? length - span : 17) << 32;
                const int64_t high = low + static_cast<int64_t>(static_cast<uint64_t>(frames - 1) * c.step);
                start.position = (c.backward ? high : low) + (atEnd ? 0 : fraction % (ONE / 4));
                start.step = c.step;
                start.gainLeft = 0.3f;
                start.gainRight = 0.7f;
                start.leftRampStep = c.ramping ? 0.001f : 0.0f;
                start.rightRampStep = c.ramping ? -0.002f : 0.0f;
                MixRun fast = start;
                MixRun reference = start;
                std::vector<float> outFast(2 * frames + 2, 1.0f);
                std::vector<float> outReference(2 * frames + 2, 1.0f);
                MixRunFast(outFast.data(), frames, data.data(), fast, c.ramping, c.backward);
                MixRunReference(outReference.data(), frames, data.data(), reference, c.ramping, c.backward);
                ASSERT_EQ(outFast, outReference);
                ASSERT_EQ(fast.position, reference.position);
                ASSERT_EQ(fast.gainLeft, reference.gainLeft);
                ASSERT_EQ(fast.gainRight, reference.gainRight);
            }
        }
    }
}

// Whole renders: the tune and every example module come out of each family
// exactly as out of the plain one, at the intro's rate and at 48000 Hz.
TEST_P(MixerKernels, ModulesRenderAsWithThePlainLoops)
{
    std::vector<std::pair<std::string, musictest::ModulePtr>> modules;
    for (const auto& [name, module] : examples::All())
        modules.emplace_back(name, musictest::Load(module));
    std::ifstream tune(MUSIC_XM_PATH, std::ios::binary);
    ASSERT_TRUE(tune) << MUSIC_XM_PATH;
    modules.emplace_back(
        "music.xm", musictest::LoadBytes(std::vector<uint8_t>(std::istreambuf_iterator<char>(tune), {})));
    for (const auto& [name, module] : modules) {
        ASSERT_NE(module, nullptr) << name;
        for (int32_t rate : {44100, 48000}) {
            SCOPED_TRACE(name + " at " + std::to_string(rate) + " Hz");
            const auto frames = static_cast<size_t>(12 * rate);
            const std::vector<int16_t> fast = musictest::RenderPcm(*module, rate, frames);
            ASSERT_TRUE(SelectMixKernel(MixKernel::SCALAR));
            const std::vector<int16_t> plain = musictest::RenderPcm(*module, rate, frames);
            ASSERT_TRUE(SelectMixKernel(GetParam()));
            ASSERT_EQ(fast.size(), 2 * frames);
            ASSERT_TRUE(fast == plain)
                << "first difference at sample "
                << std::mismatch(fast.begin(), fast.end(), plain.begin()).first - fast.begin();
        }
    }
}

class MixerConversion : public KernelFamily {};

TEST_P(MixerConversion, RoundsHalfToEvenAndClips)
{
    struct Case {
        float in;
        int16_t out;
    };
    const Case cases[] = {{40000.0f, 32767},   {-40000.5f, -32768}, {2.5f, 2},       {3.5f, 4},
                          {-2.5f, -2},         {-3.5f, -4},         {0.49f, 0},      {32767.4f, 32767},
                          {-32768.4f, -32768}, {1e30f, 32767},      {-1e30f, -32768}};
    for (const Case& c : cases) {
        float source[2] = {c.in, -c.in};
        int16_t pcm[2] = {};
        ConvertToPcm16(pcm, source, 1);
        EXPECT_EQ(pcm[0], c.out) << "value " << c.in;
    }
    // Every half step across the range and beyond, and random values, agree
    // with rounding half to even followed by clipping.
    std::vector<float> source2;
    for (int k = -2 * 33000; k <= 2 * 33000; ++k)
        source2.push_back(0.5f * static_cast<float>(k));
    std::mt19937 random(99);
    std::uniform_real_distribution<float> any(-40000.0f, 40000.0f);
    for (int k = 0; k < 100000; ++k)
        source2.push_back(any(random));
    if (source2.size() % 2 != 0)
        source2.push_back(0.0f);
    std::vector<int16_t> pcm2(source2.size());
    ConvertToPcm16(pcm2.data(), source2.data(), static_cast<int32_t>(source2.size() / 2));
    for (size_t k = 0; k < source2.size(); ++k) {
        const double expected =
            std::clamp(std::nearbyint(static_cast<double>(source2[k])), -32768.0, 32767.0);
        ASSERT_EQ(pcm2[k], static_cast<int16_t>(expected)) << "value " << source2[k];
    }
    int16_t untouched[2] = {7, 7};
    float source[2] = {1.0f, 1.0f};
    ConvertToPcm16(untouched, source, 0);
    ConvertToPcm16(untouched, nullptr, 1);
    EXPECT_EQ(untouched[0], 7);
}

// Every length and every place in a wide loop: the values around each edge
// of 8 and 16 samples land where they belong, and nothing after the last
// frame is written. NaN, which no mix makes, still comes out as the plain
// conversion gives it (-32768).
TEST_P(MixerConversion, EveryLengthConvertsInPlaceAndNothingBeyond)
{
    std::vector<float> source(2 * 40);
    for (size_t k = 0; k < source.size(); ++k)
        source[k] = static_cast<float>(k * 1001) - 30000.5f;
    for (size_t k : {2, 5, 13, 33, 37, 45})  // in each half of 8 and of 16 values
        source[k] = std::nanf("");
    for (int32_t frames = 1; frames <= 40; ++frames) {
        SCOPED_TRACE(std::to_string(frames) + " frames");
        std::vector<int16_t> pcm(2 * 40 + 1, 12345);
        ConvertToPcm16(pcm.data(), source.data(), frames);
        for (int32_t k = 0; k < 2 * frames; ++k) {
            const float v = source[k];
            const int16_t expected =
                std::isnan(v) ? int16_t{-32768}
                              : static_cast<int16_t>(
                                    std::clamp(std::nearbyint(static_cast<double>(v)), -32768.0, 32767.0));
            ASSERT_EQ(pcm[k], expected) << "value " << k;
        }
        for (size_t k = 2 * static_cast<size_t>(frames); k < pcm.size(); ++k)
            ASSERT_EQ(pcm[k], 12345) << "written past the end at " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Families, Mixer, EVERY_FAMILY);
INSTANTIATE_TEST_SUITE_P(Families, MixerKernels, EVERY_FAMILY);
INSTANTIATE_TEST_SUITE_P(Families, MixerConversion, EVERY_FAMILY);

}  // namespace
