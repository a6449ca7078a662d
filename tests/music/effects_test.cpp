/*
 * Checks how effects, envelopes and pitch become the values a mixer voice plays, at two levels.
 * The Effects tests set up one channel by hand, call single step functions and read the channel
 * or, after a voice update, the voice. The EffectRows tests write a small module, load and start
 * it, then run it through the sequencer tick by tick, so the tick count tells row starts from
 * later ticks. Changes reach the voice through the channel's update flags, which choose what is
 * recomputed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "music/effects.h"
#include "music/envelopes.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/play_rules.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music/voice_update.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::ModulePtr;

class Effects : public ::testing::Test {
protected:
    // Puts the channel in a neutral state: full volume, envelope and fadeout, with panning and its
    // envelope at the centre. Some tests call it again between cases, so that an envelope position
    // or a finished flag from one case cannot reach the next.
    void SetUp() override
    {
        ResetVoices(voices);
        module.flags = LINEAR_FREQUENCIES;
        globalVolume = 64;
        channel = MusicChannel{};
        channel.voice = &voices[0];
        channel.volume = 64;
        channel.fadeout = 65536;
        channel.volumeEnvelope.output = 64;
        channel.panningEnvelope.output = 32;
        channel.panning = 128;
    }

    // The voice update at 44100 Hz.
    void Update(const Sample& sample)
    {
        UpdateVoice(channel, sample, module, INTRO_RULES, globalVolume, voices, 44100);
    }

    Module module{};
    int32_t globalVolume = 64;
    MixVoice voices[VOICE_COUNT] = {};
    MusicChannel channel{};
};

TEST_F(Effects, VibratoAtQuarterCyclePositions)
{
    struct Case {
        int8_t position;
        int32_t delta;
    };
    // Positions run from -32 to 31 over one cycle. 16 is a quarter of the way and gives the
    // largest offset, 8 gives 84 of its 116, and both 0 and -32, half a cycle apart, give none. A
    // positive position yields a negative offset.
    for (const Case& c : {Case{16, -116}, Case{-16, 116}, Case{0, 0}, Case{8, -84}, Case{-32, 0}}) {
        channel.vibratoDepth = 15;
        channel.vibratoPosition = c.position;
        channel.periodDelta = 999;  // replaced, not added to
        Vibrato(channel, INTRO_RULES);
        EXPECT_EQ(channel.periodDelta, c.delta) << "position " << int{c.position};
        EXPECT_TRUE(channel.updateFlags & UPDATE_FREQUENCY);
    }
}

// Effects 4 and 6 vibrate on their row start at the position as it stands and
// advance it only on the later ticks.
TEST_F(Effects, VibratoRowStartsVibrateWithoutAdvancing)
{
    for (const uint8_t effect : {EFFECT_VIBRATO, EFFECT_VIBRATO_VOLUME_SLIDE}) {
        SCOPED_TRACE(int{effect});
        SetUp();
        SongPosition position{};
        channel.vibratoSpeed = 8;
        channel.vibratoDepth = 15;
        channel.vibratoPosition = 16;
        const TickScope scope = {module, INTRO_RULES, position, EmptyInstrument};
        RowStartEffect(channel, scope, effect, 0);
        EXPECT_EQ(channel.periodDelta, -116);
        EXPECT_EQ(channel.vibratoPosition, 16);
        // The offset is still -116 after this call: the later tick vibrates at position 16 and
        // then adds the speed of 8.
        LaterTickEffect(channel, scope, effect, 0);
        EXPECT_EQ(channel.periodDelta, -116);
        EXPECT_EQ(channel.vibratoPosition, 24);
    }
}

TEST_F(Effects, VibratoPositionAdvancesAndWraps)
{
    // 20 + 15 = 35 lies past 31, so a whole cycle of 64 comes off and leaves -29; the next step
    // adds 15 without a wrap.
    channel.vibratoSpeed = 15;
    channel.vibratoPosition = 20;
    AdvanceVibrato(channel);
    EXPECT_EQ(channel.vibratoPosition, 35 - 64);
    AdvanceVibrato(channel);
    EXPECT_EQ(channel.vibratoPosition, -14);
}

// Per-tick effects through the sequencer, on a module built for them.
class EffectRows : public ::testing::Test {
protected:
    static xmwriter::Module Song()
    {
        xmwriter::Module m;
        m.channels = 2;
        return m;
    }

    // The caller must hold the returned pointer while it ticks or mixes, because the player goes
    // on reading the module. The description is changed in place: one without instruments gets a
    // constant sample, and a second Start finds that instrument and adds no other.
    ModulePtr Start(xmwriter::Module& m)
    {
        if (m.instruments.empty()) {
            m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 1000)));
        }
        ModulePtr module = Load(m);
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // recorded here and the null pointer then skips the start.
        EXPECT_NE(module, nullptr);
        // Every voice idle: none refers to the samples of an earlier module.
        PrepareOutput(player, 44100);
        if (module)
            StartPlaying(player, *module);
        return module;
    }

    void Tick() { TickModule(player); }

    // Mixes frameCount frames of every voice, into nothing kept.
    void Mix(int32_t frameCount)
    {
        // Two floats a frame, left and right. What the tests need is the effect on the voices:
        // sample positions, ramps and samples that end.
        std::vector<float> mix(2 * static_cast<size_t>(frameCount), 0.0f);
        MixVoices(player.voices, player.ramp, mix.data(), frameCount);
    }

    Player player{};
    MusicChannel (&channels)[MAX_CHANNELS] = player.channels;
    MixVoice (&voices)[VOICE_COUNT] = player.voices;
};

TEST_F(EffectRows, ArpeggioOffsetsByTick)
{
    xmwriter::Module m = Song();
    m.speed = 6;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0x37};
    ModulePtr module = Start(m);
    // A semitone is 64 period units, so 0x37 gives 3 * 64 = 192 and 7 * 64 = 448, in a cycle of
    // three ticks.
    const int32_t expected[6] = {0, 192, 448, 0, 192, 448};
    for (int tick = 0; tick < 6; ++tick) {
        Tick();
        EXPECT_EQ(channels[0].periodDelta, expected[tick]) << "tick " << tick;
    }
    m.flags = 0;  // without the linear table the offsets are not applied
    ModulePtr amiga = Start(m);
    Tick();
    // The second tick is the one to check, since the linear run had 192 there and 0 on the first.
    Tick();
    EXPECT_EQ(channels[0].periodDelta, 0);
}

TEST_F(EffectRows, PortamentoUpStopsAt56AndDownHasNoLimit)
{
    xmwriter::Module m = Song();
    m.speed = 31;
    xmwriter::CellAt(m, 0, 0, 0) = {96, 1, 0, 1, 0xFF};  // B-7, period 1600
    xmwriter::CellAt(m, 0, 0, 1) = {1, 1, 0, 2, 0xFF};   // C-0, period 7680
    ModulePtr module = Start(m);
    for (int t = 0; t < 31; ++t)
        Tick();
    // 0xFF moves 255 * 4 = 1020 units on each of the 30 later ticks. Upwards that gives 580 and
    // then -440, which is held at 56; downwards all 30 steps count.
    EXPECT_EQ(channels[0].period, 56);
    EXPECT_EQ(channels[1].period, 7680 + 30 * 1020);
    // Far below hearing the step bottoms out at 100 Hz.
    const MixVoice& low = *channels[1].voice;
    EXPECT_EQ(low.step, 0u);
    EXPECT_EQ(low.stepFraction, static_cast<uint32_t>((uint64_t{100} << 32) / 44100));
}

TEST_F(EffectRows, ToneAndVolumeSlidesRememberTheirParameters)
{
    xmwriter::Module m = Song();
    m.speed = 3;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x50, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0, 10, 0x04};  // slide down 4 per later tick
    xmwriter::CellAt(m, 0, 2, 0) = {0, 0, 0, 10, 0x00};  // remembered
    xmwriter::CellAt(m, 0, 3, 0) = {0, 0, 0, 10, 0x90};  // up 9, at most 64
    ModulePtr module = Start(m);
    // Four rows of three values. Each slide waits for the later ticks, so its row starts on the
    // value the row before ended with. In the last row 57 + 9 = 66 is cut to 64.
    const int32_t expected[12] = {64, 64, 64, 64, 60, 56, 56, 52, 48, 48, 57, 64};
    for (int t = 0; t < 12; ++t) {
        Tick();
        EXPECT_EQ(channels[0].volume, expected[t]) << "tick " << t;
    }
}

TEST_F(EffectRows, GlobalVolumeAndItsSlide)
{
    xmwriter::Module m = Song();
    m.speed = 3;
    xmwriter::CellAt(m, 0, 0, 0) = {0, 0, 0, 16, 0x50};  // G50: at most 64
    xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0, 16, 0x10};
    xmwriter::CellAt(m, 0, 2, 0) = {0, 0, 0, 17, 0x0F};  // H0F: down 15 per later tick
    xmwriter::CellAt(m, 0, 3, 0) = {0, 0, 0, 17, 0x00};  // remembered, floor 0
    ModulePtr module = Start(m);
    // 0x50 is 80 and is cut to 64. A set value takes hold on the row start, while the slide waits:
    // 16, then 1, then -14 held at 0.
    const int32_t expected[12] = {64, 64, 64, 16, 16, 16, 16, 1, 0, 0, 0, 0};
    for (int t = 0; t < 12; ++t) {
        Tick();
        EXPECT_EQ(player.position.globalVolume, expected[t]) << "tick " << t;
    }
}

TEST_F(EffectRows, ToneAndVibratoAndVolumeColumn)
{
    struct Case {
        const char* name;
        uint8_t volume;
        int32_t volumeAfter, panningAfter;
    };
    // Speed 3: the row start and two later ticks.
    const Case cases[] = {
        {"0x30 sets volume 32", 0x30, 32, 128},
        {"0x50 sets volume 64", 0x50, 64, 128},
        {"0x55 does nothing", 0x55, 40, 128},
        {"0x63 slides down on every tick", 0x63, 31, 128},
        {"0x75 slides up to 64", 0x75, 55, 128},
        {"0x83 fine down once", 0x83, 37, 128},
        {"0x92 fine up once", 0x92, 42, 128},
        {"0xC3 sets panning 48", 0xC3, 40, 48},
        {"0xD5 pans down on every tick", 0xD5, 40, 113},
        {"0xE5 pans up on every tick", 0xE5, 40, 143},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song();
        m.speed = 3;
        m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 1000)));
        // A start of 40 leaves room in both directions: 0x63 takes off 3 on three ticks for 31,
        // and 0x75 adds 15 for 55. Panning starts from 128 and moves in the same way, so 0xD5 ends
        // at 113.
        m.instruments[0].samples[0].volume = 40;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, c.volume, 0, 0};
        ModulePtr module = Start(m);
        for (int t = 0; t < 3; ++t)
            Tick();
        EXPECT_EQ(channels[0].volume, c.volumeAfter);
        EXPECT_EQ(channels[0].panning, c.panningAfter);
    }
}

TEST_F(EffectRows, VolumeColumnVibratoAndTonePortamento)
{
    xmwriter::Module m = Song();
    m.speed = 4;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0xA8, 0, 0};  // vibrato speed 8
    xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0xBF, 0, 0};   // depth 15: vibrato on later ticks
    xmwriter::CellAt(m, 0, 2, 0) = {61, 0, 0xF4, 0, 0};  // C-5 at once, then slide toward it
    ModulePtr module = Start(m);
    for (int t = 0; t < 4; ++t)
        Tick();
    EXPECT_EQ(channels[0].vibratoSpeed, 8);
    Tick();
    EXPECT_EQ(channels[0].vibratoDepth, 15);
    EXPECT_EQ(channels[0].periodDelta, 0);  // the row start does not vibrate
    Tick();                                 // position 0: no offset, then advanced to 8
    EXPECT_EQ(channels[0].periodDelta, 0);
    Tick();  // position 8
    EXPECT_EQ(channels[0].periodDelta, -84);
    Tick();
    MixVoice* voice = channels[0].voice;
    Tick();  // 0xF4 row: the new period at once, no restart
    // 768 units up is one octave, note 61. The speed of 64 is the low digit 4 times 16, and the
    // unchanged voice pointer shows that the note did not move to the partner voice.
    EXPECT_EQ(channels[0].period, 4608 - 768);
    EXPECT_EQ(channels[0].tonePortaSpeed, 64);
    EXPECT_EQ(channels[0].voice, voice);
}

TEST_F(EffectRows, TonePortamentoMovesTowardTheTargetAndStops)
{
    xmwriter::Module m = Song();
    m.speed = 8;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {50, 0, 0, 3, 0x05};  // one semitone up, 20 per tick
    ModulePtr module = Start(m);
    for (int t = 0; t < 8; ++t)
        Tick();
    Tick();
    EXPECT_EQ(channels[0].period, 4608);
    Tick();
    EXPECT_EQ(channels[0].period, 4588);
    // The target is 4608 - 64 = 4544. Steps of 20 reach 4588, 4568 and 4548; the next would pass
    // the target and stops on it, and the ticks left over change nothing.
    for (int t = 0; t < 6; ++t)
        Tick();
    EXPECT_EQ(channels[0].period, 4544);  // not past the target
}

TEST_F(Effects, VolumeEnvelopeInterpolatesAndFinishes)
{
    Instrument instrument{};
    instrument.volumeEnvelope[0] = {0, 64};
    instrument.volumeEnvelope[1] = {10, 0};
    instrument.volumePointCount = 2;
    instrument.volumeType = ENVELOPE_ON;
    std::vector<int32_t> outputs;
    // 14 is more than the 11 values expected, so an envelope that fails to finish gives a longer
    // list and the comparison catches it.
    for (int t = 0; t < 14 && !channel.volumeEnvelope.finished; ++t) {
        StepVolumeEnvelope(channel, instrument);
        outputs.push_back(channel.volumeEnvelope.output);
    }
    // Slope -419430 per tick in 16.16 (-6.4, truncated toward zero).
    const std::vector<int32_t> expected = {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0};
    EXPECT_EQ(outputs, expected);
    EXPECT_TRUE(channel.volumeEnvelope.finished);
}

TEST_F(Effects, EnvelopeSustainHoldsUntilKeyOff)
{
    Instrument instrument{};
    instrument.volumeEnvelope[0] = {0, 0};
    instrument.volumeEnvelope[1] = {2, 40};
    instrument.volumeEnvelope[2] = {4, 20};
    instrument.volumePointCount = 3;
    instrument.volumeSustainPoint = 1;
    instrument.volumeType = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    std::vector<int32_t> outputs;
    for (int t = 0; t < 6; ++t) {
        StepVolumeEnvelope(channel, instrument);
        outputs.push_back(channel.volumeEnvelope.output);
    }
    EXPECT_EQ(outputs, (std::vector<int32_t>{0, 20, 40, 40, 40, 40}));
    // The channel keeps its place between the two loops. The first step after the release still
    // gives the held 40, then the envelope falls by 10 a tick to its last point and finishes
    // there.
    channel.keyOff = 1;
    outputs.clear();
    for (int t = 0; t < 3; ++t) {
        StepVolumeEnvelope(channel, instrument);
        outputs.push_back(channel.volumeEnvelope.output);
    }
    EXPECT_EQ(outputs, (std::vector<int32_t>{40, 30, 20}));
    EXPECT_TRUE(channel.volumeEnvelope.finished);
}

TEST_F(Effects, EnvelopeLoops)
{
    struct Case {
        const char* name;
        uint8_t loopStart, loopEnd;
        std::vector<int32_t> outputs;
    };
    // The jump comes on reaching the end point's tick, so a looping case never puts out that
    // point's own value: 50 is followed by 20 for a loop from 1, or by 40 for a loop from 2, not
    // by 60.
    const Case cases[] = {
        // Points at x 0, 2, 4, 6 with y 0, 20, 40, 60.
        {"loop 1..3 jumps back to point 1's tick", 1, 3, {0, 10, 20, 30, 40, 50, 20, 30, 40, 50, 20, 30}},
        {"start equal to end does not hold", 2, 2, {0, 10, 20, 30, 40, 50, 60, 60, 60, 60, 60, 60}},
        {"loop ending on the last point never finishes",
         2,
         3,
         {0, 10, 20, 30, 40, 50, 40, 50, 40, 50, 40, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Instrument instrument{};
        for (uint16_t p = 0; p < 4; ++p)
            instrument.volumeEnvelope[p] = {static_cast<uint16_t>(2 * p), static_cast<uint16_t>(20 * p)};
        instrument.volumePointCount = 4;
        instrument.volumeLoopStart = c.loopStart;
        instrument.volumeLoopEnd = c.loopEnd;
        instrument.volumeType = ENVELOPE_ON | ENVELOPE_LOOP;
        std::vector<int32_t> outputs;
        for (size_t t = 0; t < c.outputs.size(); ++t) {
            StepVolumeEnvelope(channel, instrument);
            outputs.push_back(channel.volumeEnvelope.output);
        }
        EXPECT_EQ(outputs, c.outputs);
        // The two cases that loop both end on point 3 and must not finish; the one with start and
        // end at 2 has run through to its last point.
        EXPECT_EQ(channel.volumeEnvelope.finished, c.loopEnd == 3 ? 0 : 1);
    }
}

TEST_F(Effects, EnvelopesWithFallingXOrValuesAbove64StayIn0To64)
{
    struct Case {
        const char* name;
        EnvelopePoint points[3];
    };
    // In the last case all three points share x 0, so the segments have no width, and a slope
    // worked out over that distance would divide by zero.
    const Case cases[] = {{"x falling, so the next point never comes", {{10, 0}, {5, 64}, {20, 0}}},
                          {"y far above 64", {{0, 65535}, {1, 0}, {3, 60000}}},
                          {"x falling and y above 64", {{0, 0}, {0, 1000}, {0, 0}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Instrument instrument{};
        for (int p = 0; p < 3; ++p)
            instrument.volumeEnvelope[p] = c.points[p];
        instrument.volumePointCount = 3;
        instrument.volumeType = ENVELOPE_ON;
        // Point positions are 16-bit, and 200000 ticks is more than three times their full range,
        // so the output is also checked far past the last point. The test asks for the range
        // alone, not for a finish.
        for (int t = 0; t < 200000 && !channel.volumeEnvelope.finished; ++t) {
            StepVolumeEnvelope(channel, instrument);
            ASSERT_GE(channel.volumeEnvelope.output, 0) << "tick " << t;
            ASSERT_LE(channel.volumeEnvelope.output, 64) << "tick " << t;
        }
    }
}

TEST_F(Effects, FadeoutStepsDownToZero)
{
    Instrument instrument{};
    instrument.fadeout = 30000;
    // 65536 - 30000 = 35536, then 5536; the third step would give -24464 and is held at 0.
    FadeoutStep(channel, instrument);
    EXPECT_EQ(channel.fadeout, 35536);
    FadeoutStep(channel, instrument);
    FadeoutStep(channel, instrument);
    EXPECT_EQ(channel.fadeout, 0);
    EXPECT_TRUE(channel.updateFlags & UPDATE_VOLUME);
}

TEST_F(Effects, AutoVibratoWaveforms)
{
    struct Case {
        const char* name;
        uint8_t type;
        int32_t position;
        int32_t value;
    };
    // Depth 64 makes the offset the waveform value itself.
    const Case cases[] = {
        {"sine at 0", 0, 0, 0},          {"sine at 64", 0, 64, 63},         {"sine at 192", 0, 192, -63},
        {"sine at 32", 0, 32, 45},       {"square at 127", 1, 127, 64},     {"square at 128", 1, 128, -64},
        {"ramp down at 0", 2, 0, 0},     {"ramp down at 127", 2, 127, -64}, {"ramp down at 128", 2, 128, 64},
        {"ramp down at 255", 2, 255, 0}, {"ramp up at 0", 3, 0, 0},         {"ramp up at 128", 3, 128, 64},
        {"ramp up at 129", 3, 129, -64}, {"ramp up at 255", 3, 255, -1},    {"type 4 is none", 4, 64, 0},
    };
    for (const Case& c : cases) {
        Instrument instrument{};
        instrument.vibratoType = c.type;
        instrument.vibratoDepth = 64;
        instrument.vibratoRate = 200;
        // The waveform is read at this position before the rate is added: sine at 64 gives the
        // peak of 63 and leaves (64 + 200) % 256 = 8. The sweep stays 0, so the full depth counts
        // at once.
        channel.autoVibratoPosition = c.position;
        channel.periodDelta = 5;  // added to
        AutoVibrato(channel, instrument, INTRO_RULES);
        EXPECT_EQ(channel.periodDelta, 5 + c.value) << c.name;
        EXPECT_EQ(channel.autoVibratoPosition, (c.position + 200) % 256) << c.name;
    }
}

TEST_F(Effects, AutoVibratoSweepsInOverItsTicks)
{
    Instrument instrument{};
    // With the rate left at 0 the square wave stays on its upper half at 64, so the sweep alone
    // shows: 64 * t / 4 on tick t, and the full depth from tick 4 on.
    instrument.vibratoType = 1;
    instrument.vibratoDepth = 64;
    instrument.vibratoSweep = 4;
    std::vector<int32_t> deltas;
    for (int t = 0; t < 6; ++t) {
        channel.periodDelta = 0;
        AutoVibrato(channel, instrument, INTRO_RULES);
        deltas.push_back(channel.periodDelta);
    }
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 16, 32, 48, 64, 64}));
}

TEST_F(Effects, FullVolumeAtCentreGives127And63And63)
{
    channel.updateFlags = UPDATE_VOLUME | UPDATE_PANNING;
    Update(EmptySample);
    EXPECT_EQ(voices[0].volume, 127);
    EXPECT_EQ(voices[0].panning, 128);
    EXPECT_EQ(voices[0].leftVolume, 63);
    EXPECT_EQ(voices[0].rightVolume, 63);
}

// The offset joins the pitch, not the period: with the linear table a
// positive offset raises the note, with Amiga periods it lowers it.
TEST_F(Effects, PitchOffsetRaisesLinearNotesAndLowersAmigaOnes)
{
    channel.period = 4608;
    channel.periodDelta = 768;  // one octave
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].step, 0u);
    EXPECT_EQ(voices[0].stepFraction, static_cast<uint32_t>((uint64_t{2 * 8363} << 32) / 44100));
    module.flags = 0;
    channel.period = 1712;
    // Added to an Amiga period, the offset doubles 1712 to 3424 and halves the rate: 14317056 /
    // 3424 is 4181 Hz in whole numbers.
    channel.periodDelta = 1712;
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].stepFraction, static_cast<uint32_t>((uint64_t{14317056 / 3424} << 32) / 44100));
}

TEST_F(Effects, PanningZeroIsLeftAnd255IsRight)
{
    struct Case {
        const char* name;
        int32_t panning;
        int32_t left, right;
    };
    // The expected values fit a split over 255 with the remainder dropped: at 64 the right side
    // gets 127 * 64 / 255 = 31.9 and the left 127 * 191 / 255 = 95.1. Dividing by 256 would leave
    // 126 on the right at 255.
    for (const Case& c : {Case{"0 is fully left", 0, 127, 0}, Case{"255 is fully right", 255, 0, 127},
                          Case{"64 leans left", 64, 95, 31}}) {
        channel.panning = c.panning;
        channel.updateFlags = UPDATE_VOLUME | UPDATE_PANNING;
        Update(EmptySample);
        EXPECT_EQ(voices[0].leftVolume, c.left) << c.name;
        EXPECT_EQ(voices[0].rightVolume, c.right) << c.name;
    }
}

TEST_F(Effects, PanningEnvelopeMovesTheFinalPanningWithinRange)
{
    struct Case {
        const char* name;
        int32_t panning, envelope, final;
    };
    // The envelope's swing narrows towards the edges: at 64 its top adds 64 and gives 128, at 0 it
    // adds nothing. At the centre it adds 128, and 256 is cut to 255. The channel's panning may
    // itself lie outside 0 to 255, so the final value has to be held in range.
    const Case cases[] = {{"centre, envelope top", 128, 64, 255}, {"centre, envelope bottom", 128, 0, 0},
                          {"hard left stays", 0, 64, 0},          {"quarter, envelope top", 64, 64, 128},
                          {"slid past 255", 300, 0, 255},         {"slid below 0", -40, 64, 0}};
    for (const Case& c : cases) {
        channel.panning = c.panning;
        channel.panningEnvelope.output = c.envelope;
        channel.updateFlags = UPDATE_PANNING;
        Update(EmptySample);
        EXPECT_EQ(voices[0].panning, c.final) << c.name;
    }
}

TEST_F(Effects, VolumeProductAndGlobalVolume)
{
    // Volume, envelope, fadeout and global volume each stand at half, which gives a sixteenth of
    // full scale.
    channel.volume = 32;
    channel.volumeEnvelope.output = 32;
    channel.fadeout = 32768;
    globalVolume = 32;
    channel.updateFlags = UPDATE_VOLUME;
    Update(EmptySample);
    EXPECT_EQ(voices[0].volume, 7);  // 127.5 / 16, truncated
}

TEST_F(Effects, PitchStepFromThePeriod)
{
    // 1/768 in single precision: 956 units above C-4 play at 19819 Hz, where
    // the exact reciprocal would give 19818.
    channel.period = 4608 - 956;
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].stepFraction, static_cast<uint32_t>((uint64_t{19819} << 32) / 44100));
    channel.period = 4608;
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].step, 0u);
    EXPECT_EQ(voices[0].stepFraction, static_cast<uint32_t>((uint64_t{8363} << 32) / 44100));
    channel.period = 4608 - 768 * 3;  // three octaves up: 66904 Hz
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].step, 1u);
    EXPECT_EQ(voices[0].stepFraction, static_cast<uint32_t>((uint64_t{66904 - 44100} << 32) / 44100));
    // A channel that never had a note leaves the step alone.
    channel.period = 0;
    // This check leans on the update before it: the high note left a step of 1, so a recomputed
    // low step would show.
    channel.updateFlags = UPDATE_FREQUENCY;
    Update(EmptySample);
    EXPECT_EQ(voices[0].step, 1u);
}

// G marks only its own channel and H none: another channel's voice keeps the
// old global volume until its next volume update, here the next row start.
TEST_F(EffectRows, GlobalVolumeReachesOtherVoicesAtTheirNextVolumeUpdate)
{
    xmwriter::Module m = Song();
    m.speed = 3;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 0, 1) = {49, 1, 0, 16, 0x20};  // G20: global volume 32
    xmwriter::CellAt(m, 0, 1, 1) = {0, 0, 0, 17, 0x0F};   // H0F: down 15 per later tick
    ModulePtr module = Start(m);
    struct Expected {
        int32_t globalVolume, first, second;  // and the two channels' voice volumes
    };
    // 127 at global volume 64, 63 at 32, 3 at 2.
    const Expected expected[] = {{32, 127, 63}, {32, 127, 63}, {32, 127, 63}, {32, 63, 63},
                                 {17, 63, 63},  {2, 63, 63},   {2, 3, 3}};
    // Seven ticks are two rows and the start of a third. Channel 0 stays at 127 until its row
    // start on tick 3. H then takes the global volume to 17 and 2, but both voices hold 63 until
    // tick 6 gives 127.5 * 2 / 64 = 3.98, cut to 3.
    for (size_t t = 0; t < std::size(expected); ++t) {
        Tick();
        EXPECT_EQ(player.position.globalVolume, expected[t].globalVolume) << "tick " << t;
        EXPECT_EQ(channels[0].voice->volume, expected[t].first) << "tick " << t;
        EXPECT_EQ(channels[1].voice->volume, expected[t].second) << "tick " << t;
    }
}

// Effect 5 keeps the channel's note, instrument and period as 3 does, but
// has no handler: the note restarts the sample at the old pitch and nothing
// slides, neither the pitch nor the volume.
TEST_F(EffectRows, ToneWithVolumeSlideRestartsTheSampleAndSlidesNothing)
{
    xmwriter::Module m = Song();
    m.speed = 3;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x30, 0, 0};  // volume 32
    xmwriter::CellAt(m, 0, 1, 0) = {61, 0, 0, 5, 0x0F};
    ModulePtr module = Start(m);
    for (int t = 0; t < 3; ++t)
        Tick();
    Mix(100);
    ASSERT_EQ(channels[0].voice->index, 0);
    Tick();  // row 1
    EXPECT_EQ(channels[0].voice->index, 32) << "restarted on the partner voice";
    EXPECT_EQ(channels[0].voice->position, 0);
    // Notes are kept from 0, so 49 is stored as 48 and the new 61 is not taken. notePeriod does
    // follow the new note, an octave up at 3840, while period stays at 4608.
    EXPECT_EQ(channels[0].note, 48);
    EXPECT_EQ(channels[0].notePeriod, 4608 - 12 * 64);
    for (int t = 0; t < 2; ++t) {
        Tick();
        EXPECT_EQ(channels[0].period, 4608) << "later tick " << t + 1;
        EXPECT_EQ(channels[0].volume, 32) << "later tick " << t + 1;
    }
}

TEST_F(EffectRows, RestartsAlternateWithThePartnerVoice)
{
    xmwriter::Module m = Song();
    m.speed = 1;
    for (int row = 0; row < 4; ++row)
        xmwriter::CellAt(m, 0, row, 1) = {49, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    std::vector<int32_t> indexes;
    for (int row = 0; row < 4; ++row) {
        Tick();
        indexes.push_back(channels[1].voice->index);
        // Short enough that the voice left behind has not finished its ramp, so its sample is
        // still set when it is checked after the loop.
        Mix(100);
    }
    // Channel 1 uses voice 1 and its partner 32 places on. The fourth note plays on 33, which
    // leaves voice 1 as the one to examine.
    EXPECT_EQ(indexes, (std::vector<int32_t>{1, 33, 1, 33}));
    // The voice left behind keeps its sample with targets 0, ramping down.
    EXPECT_NE(voices[1].sample, nullptr);
    EXPECT_EQ(voices[1].leftVolume, 0);
    EXPECT_EQ(voices[1].rightVolume, 0);
    EXPECT_EQ(voices[1].volume, 0);
}

TEST_F(EffectRows, RestartOnAnIdleVoiceStaysOnIt)
{
    xmwriter::Module m = Song();
    m.speed = 1;
    xmwriter::Sample shortOne;
    shortOne.values.assign(10, 50);  // no loop: ends after 10 samples
    m.instruments.push_back(xmwriter::OneSampleInstrument(shortOne));
    for (int row = 0; row < 3; ++row)
        xmwriter::CellAt(m, 0, row, 0) = {49, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    for (int row = 0; row < 3; ++row) {
        Tick();
        EXPECT_EQ(channels[0].voice->index, 0) << "row " << row;
        // At 8363 Hz ten samples last about 53 output frames, so 1000 frames run well past the
        // end. The voice then holds no sample, and the next note can start on it without cutting
        // off a sound.
        Mix(1000);
        EXPECT_EQ(voices[0].sample, nullptr);
    }
}

}  // namespace
