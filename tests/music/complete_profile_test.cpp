// The complete profile: every effect of FastTracker 2 as trackers play it,
// each rule pinned by a small written module. Where the XM format's own
// documents leave a rule open, the expected values are what openmpt123 plays
// for the same module (rendered and measured tick by tick when these were
// written).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "music/effects.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/play_rules.h"
#include "music/player.h"
#include "music/player_record.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music/song_length.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::ModulePtr;
using Trace = std::vector<int32_t>;

constexpr uint8_t EXTENDED = EFFECT_EXTENDED;

class CompleteProfile : public ::testing::Test {
protected:
    // One pattern of 16 rows on two channels; instrument 1 is a looped
    // constant of 1000 samples at volume 64.
    static xmwriter::Module Song(uint16_t speed)
    {
        xmwriter::Module m;
        m.channels = 2;
        m.speed = speed;
        m.patterns.resize(1);
        m.patterns[0].rows = 16;
        m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(1000, 1000)));
        return m;
    }

    // A file as FastTracker 2 saves it: its tracker name, its song name
    // padded with spaces.
    static xmwriter::Module FastTracker2(xmwriter::Module m)
    {
        m.songName = "song";
        m.trackerName = "FastTracker v2.00";
        m.padding = ' ';
        return m;
    }

    // The same with cells on channel 0, from row 0 on.
    static xmwriter::Module Song(uint16_t speed, const std::vector<xmwriter::Cell>& rows)
    {
        xmwriter::Module m = Song(speed);
        for (size_t r = 0; r < rows.size(); ++r)
            xmwriter::CellAt(m, 0, static_cast<int>(r), 0) = rows[r];
        return m;
    }

    ModulePtr Start(const xmwriter::Module& m, uint8_t profile = PROFILE_COMPLETE)
    {
        ModulePtr module = Load(m);
        EXPECT_NE(module, nullptr);
        // Every voice idle: the first note plays on its own voice, as after an open.
        PrepareOutput(player, 44100);
        if (module) {
            ApplyProfile(*module, profile);
            StartPlaying(player, *module);
        }
        return module;
    }

    // What `probe` reads after each of the next `ticks` ticks.
    Trace Run(int ticks, const std::function<int32_t()>& probe)
    {
        Trace values;
        for (int t = 0; t < ticks; ++t) {
            TickModule(player);
            values.push_back(probe());
        }
        return values;
    }

    // The (order, row) of each of the next `count` row starts, repeats of a
    // delayed row not counted.
    std::vector<std::pair<int, int>> RowStarts(int count)
    {
        std::vector<std::pair<int, int>> positions;
        const SongPosition& at = player.position;
        while (static_cast<int>(positions.size()) < count) {
            const bool rowStart = at.tick == 0 && at.patternDelayLeft == 0;
            TickModule(player);
            if (rowStart)
                positions.emplace_back(at.order, at.row);
        }
        return positions;
    }

    Player player{};
};

using Positions = std::vector<std::pair<int, int>>;

TEST_F(CompleteProfile, ChosenPerModuleThroughThePlayerInterface)
{
    xmwriter::Module m = Song(3);
    ModulePtr module = Start(m, PROFILE_INTRO);
    EXPECT_EQ(module->profile, PROFILE_INTRO);  // every loaded module starts as the intro's
    EXPECT_TRUE(SetModuleProfile(module.get(), PROFILE_COMPLETE));
    EXPECT_EQ(module->profile, PROFILE_COMPLETE);
    EXPECT_FALSE(SetModuleProfile(module.get(), 7));
    EXPECT_EQ(module->profile, PROFILE_COMPLETE);
    EXPECT_FALSE(SetModuleProfile(nullptr, PROFILE_INTRO));
    EXPECT_TRUE(SetModuleProfile(module.get(), PROFILE_INTRO));
    EXPECT_EQ(module->profile, PROFILE_INTRO);
}

// The profile's rules are the player's, taken at play start; the module stays
// as loaded, its one-point envelope on as the file says in either profile.
TEST_F(CompleteProfile, RulesChosenAtPlayStartLeaveTheModuleAsLoaded)
{
    xmwriter::Module m = Song(3);
    m.instruments[0].volumeEnvelope.points = {{0, 48}};
    m.instruments[0].volumeEnvelope.type = ENVELOPE_ON;
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        SCOPED_TRACE(profile == PROFILE_COMPLETE ? "complete" : "intro");
        ModulePtr module = Start(m, profile);
        EXPECT_EQ(module->instruments[0].volumeType, ENVELOPE_ON);
        EXPECT_EQ(player.rules.effects, ProfileRules(profile).effects);
        EXPECT_EQ(player.rules.fewestEnvelopePoints, profile == PROFILE_COMPLETE ? 1 : 2);
    }
}

TEST_F(CompleteProfile, ArpeggioPhaseFollowsTheSpeed)
{
    struct Case {
        const char* name;
        uint16_t speed;
        uint16_t flags;
        Trace deltas;
    };
    // Trackers count the ticks of a row down from the speed: at speed 6 the
    // first later tick plays y (7 semitones, 448), at speed 5 x (3, 192).
    const Case cases[] = {
        {"speed 6", 6, LINEAR_FREQUENCIES, {0, 448, 192, 0, 448, 192}},
        {"speed 5", 5, LINEAR_FREQUENCIES, {0, 192, 0, 448, 192}},
        {"speed 4", 4, LINEAR_FREQUENCIES, {0, 0, 448, 192}},
        // Amiga periods shrink by 2^(1/12) a semitone: C-4 (1712) 3 up is 1440.
        {"speed 6, Amiga periods", 6, 0, {0, 1143 - 1712, 1440 - 1712, 0, 1143 - 1712, 1440 - 1712}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(c.speed);
        m.flags = c.flags;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0x37};
        ModulePtr module = Start(m);
        EXPECT_EQ(Run(c.speed, [this] { return player.channels[0].periodDelta; }), c.deltas);
    }
}

TEST_F(CompleteProfile, VolumeAndPanningEffects)
{
    struct Case {
        const char* name;
        std::vector<xmwriter::Cell> rows;  // channel 0, rows 0.. at speed 3
        bool panning;                      // trace the panning, else the volume
        Trace values;                      // after each tick
    };
    const Case cases[] = {
        {"C20 sets volume 32, C50 at most 64",
         {{49, 1, 0, 12, 0x20}, {0, 0, 0, 12, 0x50}},
         false,
         {32, 32, 32, 64, 64, 64}},
        {"volume column slides on the later ticks only",
         {{49, 1, 0x30, 0, 0}, {0, 0, 0x65, 0, 0}, {0, 0, 0x73, 0, 0}},
         false,
         {32, 32, 32, 32, 27, 22, 22, 25, 28}},
        {"volume column fine slides once at the row start",
         {{49, 1, 0x30, 0, 0}, {0, 0, 0x84, 0, 0}, {0, 0, 0x92, 0, 0}},
         false,
         {32, 32, 32, 28, 28, 28, 30, 30, 30}},
        {"EA4 up, EB2 down, EA0 and EB0 repeat their own last",
         {{49, 1, 0x30, EXTENDED, 0xA4},
          {0, 0, 0, EXTENDED, 0xB2},
          {0, 0, 0, EXTENDED, 0xA0},
          {0, 0, 0, EXTENDED, 0xB0}},
         false,
         {36, 36, 36, 34, 34, 34, 38, 38, 38, 36, 36, 36}},
        {"EC0 cuts at tick 0, EC2 at tick 2, EC9 never at speed 3",
         {{49, 1, 0, EXTENDED, 0xC0}, {49, 1, 0, EXTENDED, 0xC2}, {49, 1, 0, EXTENDED, 0xC9}},
         false,
         {0, 0, 0, 64, 64, 0, 64, 64, 64}},
        {"Axy shares its memory with 5 and 6",
         {{49, 1, 0x30, 10, 0x02}, {0, 0, 0, 5, 0x00}, {0, 0, 0, 6, 0x00}},
         false,
         {32, 30, 28, 28, 26, 24, 24, 22, 20}},
        {"8xx sets panning",
         {{49, 1, 0, 8, 0x40}, {0, 0, 0, 8, 0xFF}},
         true,
         {0x40, 0x40, 0x40, 255, 255, 255}},
        {"E8x sets panning 0..F as 0..255",
         {{49, 1, 0, EXTENDED, 0x80}, {0, 0, 0, EXTENDED, 0x85}},
         true,
         {0, 0, 0, 85, 85, 85}},
        {"P slides right by x, else left by y, held to 0..255",
         {{49, 1, 0xCF, 25, 0x80}, {0, 0, 0xC1, 25, 0x0C}, {0, 0, 0, 25, 0x00}},
         true,
         {240, 248, 255, 16, 4, 0, 0, 0, 0}},
        {"volume column panning slides later only, held to 0..255",
         {{49, 1, 0xCF, 0, 0}, {0, 0, 0xE9, 0, 0}},
         true,
         {240, 240, 240, 240, 249, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModulePtr module = Start(Song(3, c.rows));
        EXPECT_EQ(Run(static_cast<int>(c.values.size()),
                      [&] { return c.panning ? player.channels[0].panning : player.channels[0].volume; }),
                  c.values);
    }
}

TEST_F(CompleteProfile, PitchEffects)
{
    struct Case {
        const char* name;
        std::vector<xmwriter::Cell> rows;  // channel 0 at speed 3
        Trace periods;                     // after each tick
    };
    // C-4 has period 4608; 64 units a semitone.
    const Case cases[] = {
        {"E12 and E23 slide 4 units per step once, E10 and E20 repeat their own last",
         {{49, 1, 0, EXTENDED, 0x12},
          {0, 0, 0, EXTENDED, 0x23},
          {0, 0, 0, EXTENDED, 0x10},
          {0, 0, 0, EXTENDED, 0x20}},
         {4600, 4600, 4600, 4612, 4612, 4612, 4604, 4604, 4604, 4616, 4616, 4616}},
        {"X12 and X23 slide by single units",
         {{49, 1, 0, 33, 0x12}, {0, 0, 0, 33, 0x23}, {0, 0, 0, 33, 0x10}, {0, 0, 0, 33, 0x20}},
         {4606, 4606, 4606, 4609, 4609, 4609, 4607, 4607, 4607, 4610, 4610, 4610}},
        {"E5x tunes this note: E5F is 7 x 16 up, E58 none",
         {{49, 1, 0, EXTENDED, 0x5F}, {49, 1, 0, EXTENDED, 0x58}},
         {4608 - 56, 4608 - 56, 4608 - 56, 4608, 4608, 4608}},
        {"5xy slides to the note and the volume",
         {{49, 1, 0, 0, 0}, {50, 0, 0, 3, 0x08}, {0, 0, 0, 5, 0x01}},
         {4608, 4608, 4608, 4608, 4576, 4544, 4544, 4544, 4544}},
        {"volume column Fx slides to the note instead of playing it",
         {{49, 1, 0, 0, 0}, {51, 0, 0xF2, 0, 0}},
         {4608, 4608, 4608, 4608, 4480, 4480}},
        {"E31 glissando: the pitch heard moves by whole semitones",
         {{49, 1, 0, EXTENDED, 0x31}, {53, 0, 0, 3, 0x0C}},
         {4608, 4608, 4608, 4608, 4544, 4544}},
        // Row 2's start heard at the semitone too, though the period is between.
        {"E31 glissando holds the semitone on the row start",
         {{49, 1, 0, EXTENDED, 0x31}, {53, 0, 0, 3, 0x0C}, {0, 0, 0, 3, 0x00}},
         {4608, 4608, 4608, 4608, 4544, 4544, 4544, 4480, 4416}},
        // E52 tunes C-4 by -96/128 semitone (48 units down); the tone
        // portamento's target G-4 keeps that finetune: 4160 + 48.
        {"E5x's finetune stays the channel's for a tone portamento's target",
         {{49, 1, 0, EXTENDED, 0x52}, {56, 0, 0, 3, 0xFF}},
         {4656, 4656, 4656, 4656, 4208, 4208}},
        {"without glissando the same slide is smooth",
         {{49, 1, 0, EXTENDED, 0x30}, {53, 0, 0, 3, 0x0C}},
         {4608, 4608, 4608, 4608, 4560, 4512}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModulePtr module = Start(Song(3, c.rows));
        // What is heard: the period less this tick's offset.
        EXPECT_EQ(Run(static_cast<int>(c.periods.size()),
                      [this] { return player.channels[0].period - player.channels[0].periodDelta; }),
                  c.periods);
    }
}

TEST_F(CompleteProfile, KeyOffOnItsTickAndOnePointEnvelopes)
{
    struct Case {
        const char* name;
        uint8_t profile;
        bool onePointEnvelope;
        xmwriter::Cell cell;  // row 1 at speed 6, after C-4 on row 0
        Trace keyOff;         // after each tick of row 1
        Trace output;         // the volume envelope's output after each tick
        Trace fadeout;        // the fadeout after each tick, where traced
    };
    // A fadeout of 4096 in the file is 8192 a tick.
    const Case cases[] = {
        {"K03 releases on tick 3",
         PROFILE_COMPLETE,
         false,
         {0, 0, 0, 20, 0x03},
         {0, 0, 0, 1, 1, 1},
         {64, 64, 64, 0, 0, 0},
         {}},
        {"K00 releases at once",
         PROFILE_COMPLETE,
         false,
         {0, 0, 0, 20, 0x00},
         {1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0},
         {}},
        {"K09 never at speed 6",
         PROFILE_COMPLETE,
         false,
         {0, 0, 0, 20, 0x09},
         {0, 0, 0, 0, 0, 0},
         {64, 64, 64, 64, 64, 64},
         {}},
        {"the intro releases K03 at once",
         PROFILE_INTRO,
         false,
         {0, 0, 0, 20, 0x03},
         {1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0},
         {}},
        // A one-point envelope stays on: the release fades instead of cutting.
        {"K00 on a one-point envelope fades",
         PROFILE_COMPLETE,
         true,
         {0, 0, 0, 20, 0x00},
         {1, 1, 1, 1, 1, 1},
         {48, 48, 48, 48, 48, 48},
         {65536 - 8192, 65536 - 2 * 8192, 65536 - 3 * 8192, 65536 - 4 * 8192, 65536 - 5 * 8192,
          65536 - 6 * 8192}},
        // The fadeout steps on the tick of the release itself, not one later.
        {"K03 on a one-point envelope fades from tick 3",
         PROFILE_COMPLETE,
         true,
         {0, 0, 0, 20, 0x03},
         {0, 0, 0, 1, 1, 1},
         {48, 48, 48, 48, 48, 48},
         {65536, 65536, 65536, 65536 - 8192, 65536 - 2 * 8192, 65536 - 3 * 8192}},
        {"the intro switches the one-point envelope off",
         PROFILE_INTRO,
         true,
         {0, 0, 0, 20, 0x00},
         {1, 1, 1, 1, 1, 1},
         {0, 0, 0, 0, 0, 0},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(6);
        if (c.onePointEnvelope) {
            m.instruments[0].volumeEnvelope.points = {{0, 48}};
            m.instruments[0].volumeEnvelope.type = ENVELOPE_ON;
            m.instruments[0].fadeout = 4096;
        }
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        xmwriter::CellAt(m, 0, 1, 0) = c.cell;
        ModulePtr module = Start(m, c.profile);
        Run(6, [] { return 0; });
        Trace keyOff, output, fadeout;
        for (int t = 0; t < 6; ++t) {
            TickModule(player);
            keyOff.push_back(player.channels[0].keyOff);
            output.push_back(player.channels[0].volumeEnvelope.output);
            fadeout.push_back(player.channels[0].fadeout);
        }
        EXPECT_EQ(keyOff, c.keyOff);
        EXPECT_EQ(output, c.output);
        if (!c.fadeout.empty()) {
            EXPECT_EQ(fadeout, c.fadeout);
        }
    }
}

// A note with K00 in its cell does not start: the old note goes on at its
// pitch and volume, released. Measured with openmpt123 and xmp, both alike
// but for the instrument number's volume (xmp sets the sample's volume again,
// openmpt123 keeps the channel's, as here): the release fades the old note
// (with an instrument number, even without volume envelope), or silences it
// (without instrument number nor envelope).
TEST_F(CompleteProfile, NoteWithKeyOff)
{
    struct Case {
        const char* name;
        uint8_t instrument;  // of the D-4 K00 cell on row 1
        bool envelope;       // instrument 1 has a sustained volume envelope
        Trace heard;         // the voice's volume after each tick of row 1
    };
    // Volume 32 is 16320 at the profile's finer scale; the fadeout of 3000 in
    // the file takes 6000/65536 of it a tick, the envelope 6.4 of 64 a tick
    // after its sustain point.
    const int32_t v = 16320;
    auto faded = [&](int ticks) { return static_cast<int32_t>(int64_t{v} * (65536 - 6000 * ticks) >> 16); };
    const Case cases[] = {
        {"with instrument, no envelope: fades",
         1,
         false,
         {faded(1), faded(2), faded(3), faded(4), faded(5), faded(6)}},
        {"without instrument, no envelope: silent", 0, false, {0, 0, 0, 0, 0, 0}},
        {"with instrument, envelope: released", 1, true, {}},
        {"without instrument, envelope: released", 0, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(6);
        m.instruments[0].fadeout = 3000;
        if (c.envelope) {
            m.instruments[0].volumeEnvelope.points = {{0, 64}, {2, 64}, {12, 0}};
            m.instruments[0].volumeEnvelope.sustainPoint = 1;
            m.instruments[0].volumeEnvelope.type = ENVELOPE_ON | ENVELOPE_SUSTAIN;
        }
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x30, 0, 0};
        xmwriter::CellAt(m, 0, 1, 0) = {51, c.instrument, 0, 20, 0x00};
        ModulePtr module = Start(m);
        Run(6, [] { return 0; });
        const MixVoice* voice = player.channels[0].voice;
        const Trace heard = Run(6, [this] { return player.channels[0].voice->volume; });
        EXPECT_EQ(player.channels[0].voice, voice);  // no restart
        EXPECT_EQ(player.channels[0].period, 4608);  // C-4 plays on
        EXPECT_EQ(player.channels[0].volume, 32);
        EXPECT_EQ(player.channels[0].keyOff, 1);
        if (!c.heard.empty()) {
            EXPECT_EQ(heard, c.heard);
        } else {
            // Released past the sustain point: falling from the release on.
            EXPECT_LT(heard[5], heard[0]);
            EXPECT_EQ(player.channels[0].fadeout, 65536 - 6 * 6000);
        }
    }
    // A key-off note with an instrument number fades too, without envelope.
    {
        xmwriter::Module m = Song(6);
        m.instruments[0].fadeout = 3000;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        xmwriter::CellAt(m, 0, 1, 0) = {97, 1, 0, 0, 0};
        ModulePtr module = Start(m);
        Run(6, [] { return 0; });
        const Trace heard = Run(6, [this] { return player.channels[0].voice->volume; });
        EXPECT_EQ(player.channels[0].keyOff, 1);
        EXPECT_GT(heard[5], 0);
        EXPECT_LT(heard[5], heard[0]);
    }
    // A note released earlier and faded out stays silent: nothing starts.
    xmwriter::Module m = Song(6);
    m.instruments[0].fadeout = 30000;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {97, 0, 0, 0, 0};
    xmwriter::CellAt(m, 0, 2, 0) = {51, 1, 0, 20, 0x00};
    ModulePtr module = Start(m);
    Run(12, [] { return 0; });
    const MixVoice* voice = player.channels[0].voice;
    EXPECT_EQ(Run(6, [this] { return player.channels[0].voice->volume; }), (Trace{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(player.channels[0].voice, voice);
}

TEST_F(CompleteProfile, NoteDelayWithInstrumentAndVolumeColumn)
{
    struct Case {
        const char* name;
        xmwriter::Cell delayed;  // row 1, after C-4 on row 0 at speed 6
        Trace periods;           // ticks 6..11
        Trace volumes;
        int restartTick;  // tick of row 1 that restarts the sample, -1 none
    };
    const Case cases[] = {
        {"ED3 plays C-5, its instrument and volume on tick 3",
         {61, 1, 0x30, EXTENDED, 0xD3},
         {4608, 4608, 4608, 3840, 3840, 3840},
         {20, 20, 20, 32, 32, 32},
         3},
        {"ED0 plays at once",
         {61, 1, 0x30, EXTENDED, 0xD0},
         {3840, 3840, 3840, 3840, 3840, 3840},
         {32, 32, 32, 32, 32, 32},
         0},
        {"ED9 never plays at speed 6, nor its volume column",
         {61, 1, 0x30, EXTENDED, 0xD9},
         {4608, 4608, 4608, 4608, 4608, 4608},
         {20, 20, 20, 20, 20, 20},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(6);
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x24, 0, 0};
        xmwriter::CellAt(m, 0, 1, 0) = c.delayed;
        ModulePtr module = Start(m);
        Run(6, [] { return 0; });
        Trace periods, volumes;
        int restartTick = -1;
        for (int t = 0; t < 6; ++t) {
            const MixVoice* before = player.channels[0].voice;
            TickModule(player);
            if (player.channels[0].voice != before)  // a restart moves to the partner voice
                restartTick = t;
            periods.push_back(player.channels[0].period);
            volumes.push_back(player.channels[0].volume);
        }
        EXPECT_EQ(periods, c.periods);
        EXPECT_EQ(volumes, c.volumes);
        EXPECT_EQ(restartTick, c.restartTick);
    }
}

TEST_F(CompleteProfile, SampleOffset)
{
    struct Case {
        const char* name;
        uint8_t loopBits;
        std::vector<xmwriter::Cell> rows;  // row 0, then row 1
        bool playing;                      // the voice holds a sample after row 1's start
        int32_t position;                  // and its position then
    };
    // A sample of 1000 values; the looped one loops 200..799.
    const Case cases[] = {
        {"902 starts at 512", 0, {{49, 1, 0, 0, 0}, {49, 0, 0, 9, 0x02}}, true, 512},
        {"900 takes the last offset again", 0, {{49, 1, 0, 9, 0x03}, {49, 0, 0, 9, 0x00}}, true, 768},
        {"9xx without a note moves nothing", 0, {{49, 1, 0, 0, 0}, {0, 0, 0, 9, 0x02}}, true, -1},
        {"905 past the end of a sample without loop plays nothing",
         0,
         {{49, 1, 0, 0, 0}, {49, 0, 0, 9, 0x05}},
         false,
         0},
        {"905 past the end of a looped sample plays nothing",
         1,
         {{49, 1, 0, 0, 0}, {49, 0, 0, 9, 0x05}},
         false,
         0},
        {"903 behind the loop's end comes round into the loop",
         1,
         {{49, 1, 0, 0, 0}, {49, 0, 0, 9, 0x03}},
         true,
         200 + (768 - 200) % 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(1);
        xmwriter::Sample sample = musictest::ConstantSample(1000, 1000);
        sample.loopBits = c.loopBits;
        sample.loopStart = c.loopBits ? 200 : 0;
        sample.loopLength = c.loopBits ? 600 : 0;
        m.instruments[0] = xmwriter::OneSampleInstrument(sample);
        xmwriter::CellAt(m, 0, 0, 0) = c.rows[0];
        xmwriter::CellAt(m, 0, 1, 0) = c.rows[1];
        ModulePtr module = Start(m);
        TickModule(player);
        const MixVoice* first = player.channels[0].voice;
        TickModule(player);
        const MixVoice& voice = *player.channels[0].voice;
        EXPECT_EQ(voice.sample != nullptr, c.playing);
        if (c.position >= 0) {
            EXPECT_EQ(voice.position, c.position);
        } else {
            EXPECT_EQ(&voice, first);  // no restart at all
        }
    }
}

TEST_F(CompleteProfile, RetriggerAndMultiRetrigger)
{
    struct Case {
        const char* name;
        std::vector<xmwriter::Cell> rows;  // speed 6
        Trace restarts;                    // ticks (of rows 0 and 1) that restart the sample
        int32_t volumeAfter;               // channel volume after row 1
    };
    // The first note of each case plays on a fresh voice and shows no restart.
    const Case cases[] = {
        {"E93 with a note: ticks 0 and 3", {{49, 1, 0, 0, 0}, {49, 0, 0, EXTENDED, 0x93}}, {6, 9}, 64},
        {"E93 without a note: tick 3 only", {{49, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x93}}, {9}, 64},
        {"E90 does nothing", {{49, 1, 0, 0, 0}, {0, 0, 0, EXTENDED, 0x90}}, {}, 64},
        // Every tick of an R row counts, its first too, on across rows.
        {"R02 on rows 0 and 1", {{49, 1, 0, 27, 0x02}, {0, 0, 0, 27, 0x00}}, {1, 3, 5, 7, 9, 11}, 64},
        {"R03, then a note with R00 counts afresh",
         {{49, 1, 0, 27, 0x03}, {49, 0, 0, 27, 0x00}},
         {2, 5, 6, 8, 11},
         64},
        {"R83 keeps the volume, R53 takes 16 each time",
         {{49, 1, 0, 27, 0x83}, {0, 0, 0, 27, 0x50}},
         {2, 5, 8, 11},
         32},
        {"R74 halves the volume", {{49, 1, 0, 27, 0x74}, {}}, {3}, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModulePtr module = Start(Song(6, c.rows));
        Trace restarts;
        for (int t = 0; t < 12; ++t) {
            const MixVoice* before = player.channels[0].voice;
            TickModule(player);
            if (player.channels[0].voice != before)
                restarts.push_back(t);
        }
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(player.channels[0].volume, c.volumeAfter);
    }
}

TEST_F(CompleteProfile, TremoloAndTremorChangeOnlyWhatIsHeard)
{
    struct Case {
        const char* name;
        xmwriter::Cell cell;  // row 0 at speed 8
        Trace voiceVolumes;   // the voice's volume, at the profile's finer scale, per tick
    };
    // Volume 64 at full scale is 127.5 x 256 = 32640.
    const Case cases[] = {
        // Depth 8 at sine positions 0, 8, 16, 24, -32, -24, -16: +-(8 a) >> 6,
        // a volume of 32 each unit 510.
        {"788: speed 8, depth 8",
         {49, 1, 0x30, 7, 0x88},
         {16320, 16320, 16320 + 22 * 510, 16320 + 31 * 510, 16320 + 22 * 510, 16320, 16320 - 22 * 510,
          16320 - 31 * 510}},
        {"T12: 2 ticks on, 3 off", {49, 1, 0x30, 29, 0x12}, {16320, 16320, 16320, 0, 0, 0, 16320, 16320}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(8);
        xmwriter::CellAt(m, 0, 0, 0) = c.cell;
        ModulePtr module = Start(m);
        EXPECT_EQ(Run(8, [this] { return player.channels[0].voice->volume; }), c.voiceVolumes);
        EXPECT_EQ(player.channels[0].volume, 32);  // the channel's own volume stays
    }
}

TEST_F(CompleteProfile, EnvelopePosition)
{
    xmwriter::Module m = Song(3);
    m.instruments[0].volumeEnvelope.points = {{0, 64}, {10, 0}, {20, 40}};
    m.instruments[0].volumeEnvelope.type = ENVELOPE_ON;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0, 21, 15};  // L0F: into the second segment
    ModulePtr module = Start(m);
    // 64 falling 6.4 a tick; from tick 15 rising 4 a tick.
    EXPECT_EQ(Run(6, [this] { return player.channels[0].volumeEnvelope.output; }),
              (Trace{64, 57, 51, 20, 24, 28}));
}

// Trackers advance the auto-vibrato before they take its offset: its first
// tick already bends the pitch, one step ahead of the intro.
TEST_F(CompleteProfile, AutoVibratoAdvancesFirst)
{
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        SCOPED_TRACE(profile == PROFILE_COMPLETE ? "complete" : "intro");
        xmwriter::Module m = Song(6);
        m.instruments[0].vibratoDepth = 15;
        m.instruments[0].vibratoRate = 20;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        ModulePtr module = Start(m, profile);
        // Positions 0, 20, 40: sine x 64 of 0, 30, 53; x 15 >> 6: 0, 7, 12.
        EXPECT_EQ(Run(3, [this] { return player.channels[0].periodDelta; }),
                  profile == PROFILE_COMPLETE ? (Trace{7, 12, 14}) : (Trace{0, 7, 12}));
    }
}

TEST_F(CompleteProfile, GlobalVolumeReachesEveryChannelAtOnce)
{
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        SCOPED_TRACE(profile == PROFILE_COMPLETE ? "complete" : "intro");
        xmwriter::Module m = Song(3);
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        xmwriter::CellAt(m, 0, 0, 1) = {49, 1, 0, 0, 0};
        xmwriter::CellAt(m, 0, 1, 1) = {0, 0, 0, 16, 0x20};  // G20 on channel 1
        ModulePtr module = Start(m, profile);
        const Trace volumes = Run(6, [this] { return player.channels[0].voice->leftVolume; });
        const int32_t full = volumes[0];
        // Channel 0 hears the change on the same tick in the complete profile
        // (channel 1 comes after it); the intro waits for its next row start.
        EXPECT_EQ(volumes[3] < full, false);
        EXPECT_EQ(volumes[4] < full, profile == PROFILE_COMPLETE);
    }
}

TEST_F(CompleteProfile, F00IsIgnored)
{
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        xmwriter::Module m = Song(3);
        xmwriter::CellAt(m, 0, 0, 0) = {0, 0, 0, 15, 0x00};
        ModulePtr module = Start(m, profile);
        TickModule(player);
        EXPECT_EQ(player.position.speed, profile == PROFILE_COMPLETE ? 3 : 0);
    }
}

TEST_F(CompleteProfile, PatternLoopsAndBreaks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::pair<int, int>, xmwriter::Cell>> cells;  // (pattern, row), channel 1
        Positions rows;
    };
    // Orders 0 and 1 play patterns 0 and 1 of 8 rows each.
    const Case cases[] = {
        {"E60 then E62 plays the loop three times",
         {{{0, 1}, {0, 0, 0, EXTENDED, 0x60}}, {{0, 2}, {0, 0, 0, EXTENDED, 0x62}}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
        {"without E60 the loop starts at row 0",
         {{{0, 1}, {0, 0, 0, EXTENDED, 0x61}}},
         {{0, 0}, {0, 1}, {0, 0}, {0, 1}, {0, 2}}},
        // The loop's row wins, a break's order advance stays: order 1 at the
        // loop row, and the count that is left carries into the next loop.
        {"a loop with a break on its row goes to the next order at the loop row",
         {{{0, 1}, {0, 0, 0, EXTENDED, 0x60}},
          {{0, 3}, {0, 0, 0, EXTENDED, 0x62}},
          {{1, 5}, {0, 0, 0, EXTENDED, 0x6F}}},
         {{0, 0},
          {0, 1},
          {0, 2},
          {0, 3},
          {1, 1},
          {1, 2},
          {1, 3},
          {1, 4},
          {1, 5},
          {1, 1},
          {1, 2},
          {1, 3},
          {1, 4},
          {1, 5},
          {1, 6}}},
        {"loops nested on two channels",
         {{{0, 1}, {0, 0, 0, EXTENDED, 0x60}}, {{0, 2}, {0, 0, 0, EXTENDED, 0x61}}},
         {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {0, 2}, {0, 3}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(1);
        m.orders = {0, 1};
        m.patterns.resize(2);
        m.patterns[0].rows = 8;
        m.patterns[1].rows = 8;
        for (const auto& [at, cell] : c.cells)
            xmwriter::CellAt(m, static_cast<size_t>(at.first), at.second, 1) = cell;
        if (std::string(c.name).find("break") != std::string::npos)
            xmwriter::CellAt(m, 0, 3, 0) = {0, 0, 0, 13, 0x05};  // D05 on channel 0, before the loop
        if (std::string(c.name).find("nested") != std::string::npos)
            xmwriter::CellAt(m, 0, 2, 0) = {0, 0, 0, EXTENDED, 0x61};  // channel 0 loops from row 0
        ModulePtr module = Start(m);
        EXPECT_EQ(RowStarts(static_cast<int>(c.rows.size())), c.rows);
    }
}

TEST_F(CompleteProfile, PatternDelay)
{
    // Row 1 holds EE2 and D05 on channel 1 and a fine slide and a slide on
    // channel 0: it lasts three rows, its row start (the fine slide) runs
    // once, the slide on every other tick including the repeats' first, and
    // then the break goes to order 1, row 5.
    xmwriter::Module m = Song(3);
    m.orders = {0, 1};
    m.patterns.resize(2);
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x30, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0x94, 10, 0x10};
    xmwriter::CellAt(m, 0, 1, 1) = {0, 0, 0, EXTENDED, 0xE2};
    xmwriter::CellAt(m, 0, 2, 1) = {0, 0, 0, 13, 0x05};
    ModulePtr module = Start(m);
    Run(3, [] { return 0; });
    EXPECT_EQ(Run(9, [this] { return player.channels[0].volume; }),
              (Trace{36, 37, 38, 39, 40, 41, 42, 43, 44}));
    EXPECT_EQ(player.position.order, 0);
    EXPECT_EQ(player.position.row, 1);
    EXPECT_EQ(RowStarts(2), (Positions{{0, 2}, {1, 5}}));
}

TEST_F(CompleteProfile, FinerSideVolumes)
{
    struct Case {
        const char* name;
        uint8_t volume;  // volume column
        uint8_t panning;
    };
    for (const Case& c :
         {Case{"volume 2 at the centre", 0x12, 128}, Case{"volume 5 at the centre", 0x15, 128},
          Case{"volume 1 at the centre", 0x11, 128}, Case{"volume 3 a bit left", 0x13, 96},
          Case{"volume 64 fully right", 0x50, 255}, Case{"volume 40 far right", 0x38, 217}}) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = FastTracker2(Song(3));
        m.instruments[0].samples[0].panning = c.panning;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, c.volume, 0, 0};
        const double gain = (c.volume - 0x10) / 64.0 * 127.5 / 255.0;  // the exact volume as a gain
        ModulePtr module = Start(m);
        TickModule(player);
        const MixVoice& voice = *player.channels[0].voice;
        // FastTracker 2's law: the power stays whatever the panning; at 255
        // the left keeps 1/16 (openmpt123 plays FastTracker 2 songs so).
        // Scaled by 1/sqrt(2): the centre as loud as the intro's.
        EXPECT_NEAR(voice.leftVolume / (255.0 * 256.0), gain * std::sqrt((256 - c.panning) / 512.0), 2e-5);
        EXPECT_NEAR(voice.rightVolume / (255.0 * 256.0), gain * std::sqrt(c.panning / 512.0), 2e-5);
        if (c.volume < 0x20) {
            // The intro's 0..127 split truncates: a quiet note loses a tenth
            // or more on the left (or vanishes).
            ModulePtr intro = Start(m, PROFILE_INTRO);
            TickModule(player);
            const MixVoice& old = *player.channels[0].voice;
            EXPECT_LT(old.leftVolume / 255.0, gain * (255 - c.panning) / 255.0 * 0.9);
        }
    }
    // Silence stays exactly 0, so a silent voice is still idle to the mixer.
    xmwriter::Module m = Song(3);
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x10, 0, 0};
    ModulePtr module = Start(m);
    TickModule(player);
    EXPECT_EQ(player.channels[0].voice->leftVolume, 0);
    EXPECT_EQ(player.channels[0].voice->rightVolume, 0);
}

// Trackers pan a file by FastTracker 2's law only when FastTracker 2 saved it,
// every other file linearly. Left over right as openmpt123 plays them: at
// panning 64, 4.77 dB and 9.54 dB; at 255, -24.1 dB and -48.1 dB.
TEST_F(CompleteProfile, PanningLawOfTheFile)
{
    struct Case {
        const char* name;
        const char* song;
        const char* tracker;
        char padding;  // of both name fields
        uint8_t panning;
        double leftOverRightDb;
    };
    const char* ft2 = "FastTracker v2.00";
    const char* full = "a song name 20 long.";
    const Case cases[] = {
        {"FastTracker 2 at 64", "song", ft2, ' ', 64, 4.77},
        {"FastTracker 2 at 128", "song", ft2, ' ', 128, 0.0},
        {"FastTracker 2 at 255", "song", ft2, ' ', 255, -24.1},
        {"another tracker at 64", "song", "xm_writer", ' ', 64, 9.54},
        {"another tracker at 128", "song", "xm_writer", 0, 128, 0.0},
        {"another tracker at 255", "song", "xm_writer", 0, 255, -48.1},
        {"FastTracker 2's name, the song name padded with NULs", "song", ft2, 0, 64, 9.54},
        {"FastTracker 2's name, a song name with no padding", full, ft2, 0, 255, -24.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(3);
        m.songName = c.song;
        m.trackerName = c.tracker;
        m.padding = c.padding;
        m.instruments[0].samples[0].panning = c.panning;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        ModulePtr module = Start(m);
        TickModule(player);
        const MixVoice& voice = *player.channels[0].voice;
        EXPECT_NEAR(20.0 * std::log10(static_cast<double>(voice.leftVolume) / voice.rightVolume),
                    c.leftOverRightDb, 0.05);
        // Both laws are as loud at the centre as the intro's.
        if (c.panning == 128) {
            EXPECT_EQ(voice.leftVolume, 32640 / 2);
        }
    }
}

// Trackers divide the panning envelope's swing last: measured with
// openmpt123, panning 200 under an envelope at 40 is 214 (left over right
// 7.1 dB), 255 under 0 is 254 (21.0 dB). The intro takes the factor whole.
TEST_F(CompleteProfile, PanningEnvelopeDividesLast)
{
    struct Case {
        const char* name;
        uint8_t profile;
        uint8_t panning;    // 8xx
        uint16_t envelope;  // the panning envelope's one level
        int32_t final;
    };
    const Case cases[] = {
        {"200 under 40", PROFILE_COMPLETE, 200, 40, 214},
        {"200 under 64", PROFILE_COMPLETE, 200, 64, 255},
        {"255 under 0", PROFILE_COMPLETE, 255, 0, 254},
        {"100 under 10", PROFILE_COMPLETE, 100, 10, 32},
        {"128 under 40", PROFILE_COMPLETE, 128, 40, 160},
        {"the intro: 200 under 40", PROFILE_INTRO, 200, 40, 208},
        {"the intro: 255 under 0", PROFILE_INTRO, 255, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(3);
        m.instruments[0].panningEnvelope.points = {{0, c.envelope}, {100, c.envelope}};
        m.instruments[0].panningEnvelope.type = ENVELOPE_ON;
        m.instruments[0].samples[0].panning = c.panning;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        ModulePtr module = Start(m, c.profile);
        Run(2, [] { return 0; });
        EXPECT_EQ(player.channels[0].voice->panning, c.final);
    }
}

// The step comes from the frequency with its fraction: a held chord of a
// looped sample stays in phase with the exact pitches, where whole hertz
// drift apart (the intro keeps them).
TEST_F(CompleteProfile, PitchKeepsItsFraction)
{
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        SCOPED_TRACE(profile == PROFILE_COMPLETE ? "complete" : "intro");
        xmwriter::Module m = Song(3);
        xmwriter::CellAt(m, 0, 0, 0) = {53, 1, 0, 0, 0};  // E-4: 8363 x 2^(4/12) = 10536.6 Hz
        ModulePtr module = Start(m, profile);
        TickModule(player);
        const MixVoice& voice = *player.channels[0].voice;
        const double step = voice.step + voice.stepFraction / 4294967296.0;
        const double exact = 8363.0 * std::pow(2.0, 256.0 * static_cast<double>(1.0f / 768.0f)) / 44100.0;
        // Over 20 s at 44100 Hz: well under a sample apart, or some 12 off.
        const double drift = std::fabs(step - exact) * 44100.0 * 20.0;
        if (profile == PROFILE_COMPLETE) {
            EXPECT_LT(drift, 1e-3);
        } else {
            EXPECT_GT(drift, 10.0);
        }
    }
}

// A sample's finetune plays in sixteenths of a semitone, floored. openmpt123
// played C-4 of a 64-value loop at 130.200 Hz with finetune -1 and -8, at
// 130.672 Hz with 0 and 7, 131.144 with 8 and 9, 131.618 with 20 (as 16),
// 129.264 with -20 (as -24), 136.457 with 100 (as 96), in FastTracker 2's
// files and others, with Amiga periods too; xmp and the intro take the
// finetune in 1/128 semitone, up to 6.25 cents sharp.
TEST_F(CompleteProfile, FinetuneInSixteenthsOfASemitone)
{
    struct Case {
        const char* name;
        int8_t finetune;
        uint16_t flags;           // 1: linear frequencies, 0: Amiga periods
        int32_t complete, intro;  // C-4's period
    };
    const Case cases[] = {
        {"0", 0, 1, 4608, 4608},
        {"-1 as -8", -1, 1, 4612, 4608},
        {"7 as 0", 7, 1, 4608, 4605},
        {"9 as 8", 9, 1, 4604, 4604},
        {"20 as 16", 20, 1, 4600, 4598},
        {"-20 as -24", -20, 1, 4620, 4618},
        {"100 as 96", 100, 1, 4560, 4558},
        {"-128", -128, 1, 4672, 4672},
        {"Amiga: 7 as 0", 7, 0, 1712, 1707},
        {"Amiga: -1 as -8", -1, 0, 1718, 1713},
    };
    for (const Case& c : cases) {
        for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
            SCOPED_TRACE(std::string(c.name) + (profile == PROFILE_COMPLETE ? ", complete" : ", intro"));
            xmwriter::Module m = FastTracker2(Song(3));
            m.flags = c.flags;
            m.instruments[0].samples[0].finetune = c.finetune;
            xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
            ModulePtr module = Start(m, profile);
            TickModule(player);
            EXPECT_EQ(player.channels[0].period, profile == PROFILE_COMPLETE ? c.complete : c.intro);
        }
    }
}

// The vibrato's offset keeps its two lowest bits. On C-4 with 441, 442, 483
// and 42F openmpt123's pitch met ours within 0.1 cent with them kept; the
// intro's cleared bits (and xmp) were up to 4.7 cents (3 units) short of it
// at the peaks of every depth.
TEST_F(CompleteProfile, VibratoInWholeUnits)
{
    struct Case {
        const char* name;
        uint8_t param;
        Trace complete, intro;  // period offset of the later ticks 1..4
    };
    // The position moves by the speed after each later tick: at speed 4 the
    // ticks read positions 0, 4, 8 and 12, sines 0, 97, 181 and 236.
    const Case cases[] = {
        {"depth 1", 0x41, {0, 3, 5, 7}, {0, 0, 4, 4}},
        {"depth 2", 0x42, {0, 6, 11, 14}, {0, 4, 8, 12}},
        {"depth 15", 0x4F, {0, 45, 84, 110}, {0, 44, 84, 108}},
    };
    for (const Case& c : cases) {
        for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
            SCOPED_TRACE(std::string(c.name) + (profile == PROFILE_COMPLETE ? ", complete" : ", intro"));
            xmwriter::Module m = Song(5, {{49, 1, 0, 0, 0}, {0, 0, 0, EFFECT_VIBRATO, c.param}});
            ModulePtr module = Start(m, profile);
            for (int t = 0; t < 5; ++t)
                TickModule(player);  // row 0
            TickModule(player);      // row 1's start
            const Trace offsets = Run(4, [&] { return -player.channels[0].periodDelta; });
            EXPECT_EQ(offsets, profile == PROFILE_COMPLETE ? c.complete : c.intro);
        }
    }
}

// A volume ramp lasts 5 ms in a file FastTracker 2 saved. On a constant
// sample openmpt123 rose linearly from 0 and reached a note's full level, a
// new volume or a new panning 220 frames after its tick at 44100 Hz and 239
// at 48000 Hz, where the intro takes 128 (Mixer.SettingsFromTheOutputRate).
// In another file it took 16 frames up and 42 down, which one length does
// not play: such a file keeps 128. The voice is still on its way one frame
// before.
TEST_F(CompleteProfile, RampOfFiveMillisecondsInFastTracker2Files)
{
    struct Case {
        const char* name;
        int32_t rate;
        uint8_t profile;
        bool fastTracker2;
        int32_t frames;
    };
    const Case cases[] = {
        {"FastTracker 2's file, 44100 Hz", 44100, PROFILE_COMPLETE, true, 220},
        {"FastTracker 2's file, 48000 Hz", 48000, PROFILE_COMPLETE, true, 239},
        {"another file", 44100, PROFILE_COMPLETE, false, 128},
        {"intro, FastTracker 2's file", 44100, PROFILE_INTRO, true, 128},
        {"intro, 48000 Hz", 48000, PROFILE_INTRO, false, 139},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const xmwriter::Module m = Song(3, {{49, 1, 0, 0, 0}});
        ModulePtr module = Start(c.fastTracker2 ? FastTracker2(m) : m, c.profile);
        PrepareOutput(player, c.rate);  // a new rate keeps the module's ramp
        EXPECT_EQ(player.ramp.frames, c.frames);
        EXPECT_EQ(player.ramp.reciprocal, 1.0f / static_cast<float>(c.frames));
        TickModule(player);
        std::vector<float> mix(2 * static_cast<size_t>(c.frames), 0.0f);
        MixVoices(player.voices, player.ramp, mix.data(), c.frames - 1);
        EXPECT_EQ(player.channels[0].voice->rampFramesLeft, 1);
        MixVoices(player.voices, player.ramp, mix.data(), 1);
        EXPECT_EQ(player.channels[0].voice->rampFramesLeft, 0);
    }
}

// The auto-vibrato's offset is truncated toward zero: over a whole cycle its
// mean is 0, where the intro's floor leaves the pitch 0.6 to 0.9 cents flat.
TEST_F(CompleteProfile, AutoVibratoIsCentred)
{
    for (uint8_t profile : {PROFILE_COMPLETE, PROFILE_INTRO}) {
        SCOPED_TRACE(profile == PROFILE_COMPLETE ? "complete" : "intro");
        xmwriter::Module m = Song(31);  // 496 ticks to the song's end
        m.instruments[0].vibratoDepth = 9;
        m.instruments[0].vibratoRate = 1;
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        ModulePtr module = Start(m, profile);
        double sum = 0.0;
        for (int t = 0; t < 256; ++t) {  // one cycle
            TickModule(player);
            sum += player.channels[0].periodDelta;
        }
        const double meanCents = sum / 256.0 * 100.0 / 64.0;  // 64 units a semitone
        if (profile == PROFILE_COMPLETE) {
            EXPECT_EQ(meanCents, 0.0);
        } else {
            EXPECT_LT(meanCents, -0.6);
            EXPECT_GT(meanCents, -0.9);
        }
    }
}

// The row start of a row, where openmpt123 and xmp agree: tremolo applies its
// waveform at the position as it stands, a tremor in its off phase stays
// silent, glissando holds the semitone (PitchEffects), the volume column's
// vibrato vibrates and B0 keeps the depth; and the ramp of E41 lowers the
// pitch through the cycle.
TEST_F(CompleteProfile, FirstTickRules)
{
    struct Case {
        const char* name;
        uint16_t speed;
        std::vector<xmwriter::Cell> rows;
        bool pitch;    // trace the period heard, else the voice's volume
        Trace values;  // from the start of row 1 on
    };
    // Volume 32 is 16320 and each unit 510 at the finer scale.
    const Case cases[] = {
        // Square at depth 8: +-(8 x 255) >> 6 = 31, from the row start on.
        {"square tremolo on the row start",
         4,
         {{49, 1, 0x30, EXTENDED, 0x72}, {0, 0, 0, 7, 0x88}},
         false,
         {16320 + 31 * 510, 16320 + 31 * 510, 16320 + 31 * 510, 16320 + 31 * 510}},
        // T12: 2 ticks on, 3 off; row 0's ticks 1 and 2 sound, 3 is off and
        // so is row 1's start, then 2 more off.
        {"tremor off on the row start",
         4,
         {{49, 1, 0x30, 29, 0x12}, {0, 0, 0, 29, 0x00}},
         false,
         {0, 0, 0, 16320}},
        {"a note on the row start sounds through the tremor's off phase",
         4,
         {{49, 1, 0x30, 29, 0x12}, {49, 1, 0x30, 29, 0x00}},
         false,
         {16320, 0, 0, 16320}},
        // Depth 12 at position 0 and from speed 8 on: 8 p x 12 >> 5 below.
        {"E41 ramp falls from the note",
         4,
         {{49, 1, 0, EXTENDED, 0x41}, {0, 0, 0, 4, 0x8C}},
         true,
         {4608, 4608, 4608 + 24, 4608 + 48}},
        // Bx on the row start at the position as it stands (row 1: 0, row 2:
        // 8, where a sine of depth 8 is (8 x 181) >> 5 = 45 below, in whole
        // units: VibratoInWholeUnits); B0 keeps depth 8.
        {"volume column vibrato on the row start, B0 keeps the depth",
         2,
         {{49, 1, 0xA8, 0, 0}, {0, 0, 0xB8, 0, 0}, {0, 0, 0xB0, 0, 0}},
         true,
         {4608, 4608, 4608 + 45, 4608 + 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModulePtr module = Start(Song(c.speed, c.rows));
        Run(c.speed, [] { return 0; });
        EXPECT_EQ(Run(static_cast<int>(c.values.size()),
                      [&] {
                          const MusicChannel& channel = player.channels[0];
                          return c.pitch ? channel.period - channel.periodDelta : channel.voice->volume;
                      }),
                  c.values);
    }
}

TEST_F(CompleteProfile, SongFramesEndsWhereTheSongComesBack)
{
    struct Case {
        const char* name;
        std::function<void(xmwriter::Module&)> make;
        int64_t rows;  // rows played once through, at speed 2 and 125 BPM
    };
    const Case cases[] = {
        {"three orders, restart 0", [](xmwriter::Module&) {}, 3 * 4},
        {"restart 1 comes back too", [](xmwriter::Module& m) { m.restartPosition = 1; }, 3 * 4},
        {"B00 on order 1, row 2",
         [](xmwriter::Module& m) {
             xmwriter::CellAt(m, 1, 2, 0) = {0, 0, 0, 11, 0};
         },
         4 + 3},
        {"a forward jump skips order 1",
         [](xmwriter::Module& m) {
             xmwriter::CellAt(m, 0, 1, 0) = {0, 0, 0, 11, 2};
         },
         2 + 4},
        {"the rows of a pattern loop count each time",
         [](xmwriter::Module& m) {
             xmwriter::CellAt(m, 1, 3, 0) = {0, 0, 0, EXTENDED, 0x62};
         },
         3 * 4 + 2 * 4},
        {"a pattern delay lengthens its row",
         [](xmwriter::Module& m) {
             xmwriter::CellAt(m, 0, 0, 0) = {0, 0, 0, EXTENDED, 0xE3};
         },
         3 * 4 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(2);
        m.orders = {0, 1, 2};
        m.patterns.resize(3);
        for (auto& p : m.patterns)
            p.rows = 4;
        c.make(m);
        ModulePtr module = Start(m);
        const int64_t tick = player.position.samplesPerTick;  // 882
        EXPECT_EQ(SongFrames(player, *module, int64_t{1} << 40), c.rows * 2 * tick);
    }
    // A song that goes on longer than the bound stops at the bound.
    xmwriter::Module m = Song(31);
    m.bpm = 32;
    ModulePtr module = Start(m);
    EXPECT_EQ(SongFrames(player, *module, 44100 * 5), 44100 * 5);
}

// The finer side volumes reach the mixer on a scale of their own: a voice at
// shift 8 mixes exactly as one at shift 0 with the same gains, ramps included.
TEST(CompleteProfileMixer, FineVolumeScaleMixesAsTheIntroScale)
{
    MixVoice voices[VOICE_COUNT] = {};
    const VolumeRamp ramp = RampForRate(44100);
    Sample sample{};
    std::vector<int16_t> data(1008);
    for (size_t k = 0; k < data.size(); ++k)
        data[k] = static_cast<int16_t>(std::lround(12000.0 * std::sin(static_cast<double>(k) * 0.05)));
    sample.data = data.data();
    sample.length = 1000;
    sample.loopStart = 0;
    sample.loopLength = 1000;
    sample.loopKind = LOOP_FORWARD;
    auto render = [&](int32_t shift) {
        ResetVoices(voices);
        MixVoice& v = voices[0];
        v.sample = &sample;
        v.step = 1;
        v.stepFraction = 0x40000000u;
        v.volumeShift = shift;
        std::vector<float> out(2 * 700, 0.0f);
        v.leftVolume = 100 << shift;
        v.rightVolume = 37 << shift;
        MixVoices(voices, ramp, out.data(), 300);  // a ramp up from silence, then steady
        v.leftVolume = 20 << shift;
        v.rightVolume = 90 << shift;
        MixVoices(voices, ramp, out.data() + 600, 400);  // a ramp between two volumes
        ResetVoices(voices);
        return out;
    };
    EXPECT_EQ(render(8), render(0));
}

}  // namespace
