#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"

namespace {

constexpr int64_t ONE = int64_t{1} << 32;

// A sample laid out as the loader leaves it: length + 8 values, guard written.
struct OwnedSample {
    std::vector<int16_t> values;
    Sample sample{};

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

class Mixer : public ::testing::Test {
protected:
    void SetUp() override { ResetVoices(voices); }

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

    // Voice 0 as a restart leaves it: silent, ramp not begun.
    MixVoice& Restarted(const Sample& sample, int32_t left, int32_t right, uint64_t step)
    {
        MixVoice& voice = Steady(sample, left, right, step);
        voice.currentLeft = voice.currentRight = 0;
        voice.rampFramesLeft = 0;
        return voice;
    }
};

TEST_F(Mixer, SettingsFromTheOutputRate)
{
    EXPECT_EQ(ramp.frames, 128);
    EXPECT_EQ(ramp.reciprocal, 1.0f / 128.0f);
    EXPECT_EQ(RampForRate(22050).frames, 64);
    EXPECT_EQ(RampForRate(48000).frames, 139);
    EXPECT_EQ(RampForRate(48000).reciprocal, 1.0f / 139.0f);
    EXPECT_EQ(RampForRate(100).frames, 1) << "at least one frame";
}

TEST_F(Mixer, ResetMakesEveryVoiceIdleWithStepOne)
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

TEST_F(Mixer, SteadyVoiceAddsValueTimesGainAndConvertsTo8160)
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

TEST_F(Mixer, MixAddsToWhatTheBufferHolds)
{
    OwnedSample s(Constant(100, 1000), LOOP_FORWARD, 0, 100);
    Steady(s.sample, 255, 255, ONE);
    std::vector<float> mix(2 * 10, 5.0f);
    Mix(mix.data(), 10);
    for (float value : mix) {
        EXPECT_FLOAT_EQ(value, 1005.0f);
    }
}

TEST_F(Mixer, RestartRampsUpFromSilenceAndLandsExactly)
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

TEST_F(Mixer, RampSplitAcrossCallsContinuesFromWholeVolumes)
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

TEST_F(Mixer, TargetChangeMidRampStartsANewFullRamp)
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

TEST_F(Mixer, SampleWithoutLoopEndsAfterExactlyItsFrames)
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

TEST_F(Mixer, EmptySampleMixesNothingAndStopsAtOnce)
{
    MixVoice& voice = Restarted(EmptySample, 63, 63, ONE);
    std::vector<float> mix(2 * 16, 0.0f);
    Mix(mix.data(), 16);
    EXPECT_EQ(voice.sample, nullptr);
    for (float value : mix) {
        EXPECT_EQ(value, 0.0f);
    }
}

TEST_F(Mixer, OneFramePieceMixesOneFrameWithAndWithoutRamp)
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

TEST_F(Mixer, NothingHappensForEmptyStretches)
{
    OwnedSample s(Constant(100, 1000), LOOP_FORWARD, 0, 100);
    MixVoice& voice = Steady(s.sample, 60, 60, ONE);
    float mix[2] = {0.0f, 0.0f};
    Mix(mix, 0);
    Mix(mix, -5);
    EXPECT_EQ(PositionOf(voice), 0);
    EXPECT_EQ(mix[0], 0.0f);
}

TEST_F(Mixer, InterpolatesLinearlyBetweenNeighbours)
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

TEST_F(Mixer, ForwardLoopComesBackBelowTheLoopEnd)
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

TEST_F(Mixer, PingPongBouncesAtExactEnds)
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

TEST_F(Mixer, BoundariesMatchRepeatedSubtractionAndBouncing)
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
TEST_F(Mixer, ShortLoopsSoundEveryFrameWhereTheBoundaryRulesPutIt)
{
    struct Case {
        const char* name;
        uint8_t kind;
        uint32_t loopStart, loopLength;
        uint64_t step;
        int64_t position;
        int32_t direction;
    };
    const Case cases[] = {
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
    std::uniform_int_distribution<int> value(-32768, 32767);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetVoices(voices);
        std::vector<int16_t> values(64);
        for (int16_t& v : values)
            v = static_cast<int16_t>(value(random));
        OwnedSample s(values, c.kind, c.loopStart, c.loopLength);
        MixVoice& voice = Steady(s.sample, 200, 90, c.step);
        SetPosition(voice, c.position);
        voice.direction = c.direction;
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

TEST_F(Mixer, HugeStepOnTinyLoopStaysInsideTheLoop)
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

TEST_F(Mixer, VoicesAddUpAndIdleOnesCostNothing)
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

TEST(MixerKernels, FastKernelsEqualTheReference)
{
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> value(-32768, 32767);
    std::vector<int16_t> data(5000);
    for (int16_t& v : data)
        v = static_cast<int16_t>(value(random));
    struct Case {
        const char* name;
        bool ramping, backward;
        int frames;
    };
    const Case cases[] = {
        {"steady forward, even", false, false, 1000}, {"steady forward, odd", false, false, 999},
        {"steady backward", false, true, 777},        {"ramp forward", true, false, 128},
        {"ramp backward", true, true, 101},           {"single frame", false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MixRun start{};
        start.position = c.backward ? int64_t{4900} << 32 : int64_t{3} << 32;
        start.position += 0x9abcdef0;
        start.step = (uint64_t{3} << 32) + 0x12345678u;
        start.gainLeft = 0.3f;
        start.gainRight = 0.7f;
        start.leftRampStep = c.ramping ? 0.001f : 0.0f;
        start.rightRampStep = c.ramping ? -0.002f : 0.0f;
        MixRun fast = start;
        MixRun reference = start;
        std::vector<float> outFast(2 * c.frames + 2, 1.0f);
        std::vector<float> outReference(2 * c.frames + 2, 1.0f);
        MixRunFast(outFast.data(), c.frames, data.data(), fast, c.ramping, c.backward);
        MixRunReference(outReference.data(), c.frames, data.data(), reference, c.ramping, c.backward);
        EXPECT_EQ(outFast, outReference);
        EXPECT_EQ(fast.position, reference.position);
        EXPECT_EQ(fast.gainLeft, reference.gainLeft);
        EXPECT_EQ(fast.gainRight, reference.gainRight);
    }
}

TEST(MixerConversion, RoundsHalfToEvenAndClips)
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

}  // namespace
