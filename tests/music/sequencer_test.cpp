/*
 * Drives the song sequencer one tick at a time on a private player record and checks which row
 * comes next, how long a tick lasts, and what notes, instruments and key-offs do to channels and
 * voices. Songs are built in memory, written as XM bytes and loaded through LoadXmModule; Start
 * then resets the record and begins playback, and the tests read the position and channels between
 * ticks. Tempo and note period rules are also checked by direct calls to SetBpm and NotePeriod. A
 * loaded module has to stay alive while the record is ticked, because the record points to it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "music/effects.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::ModulePtr;

// A song of `orders` orders, order i playing pattern i of 64 rows, 4 channels.
xmwriter::Module Song(int orders, uint16_t speed = 1)
{
    xmwriter::Module m;
    m.channels = 4;
    m.speed = speed;
    m.orders.clear();
    for (int i = 0; i < orders; ++i)
        m.orders.push_back(static_cast<uint8_t>(i));
    m.patterns.resize(static_cast<size_t>(orders));
    // A looped constant sample does not run out, so a voice that stops does so because of the
    // sequencer or the mixer.
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 1000)));
    return m;
}

class Sequencer : public ::testing::Test {
protected:
    void SetUp() override { PrepareOutput(player, 44100); }

    // Plays m from its start on the fixture's record, every voice idle: none
    // refers to the samples of a module an earlier case released.
    ModulePtr Start(const xmwriter::Module& m)
    {
        ModulePtr module = Load(m);
        EXPECT_NE(module, nullptr);
        PrepareOutput(player, 44100);
        // EXPECT_NE records a failure but does not return, so a failed load must be kept from
        // being dereferenced here.
        if (module)
            StartPlaying(player, *module);
        return module;
    }

    // Advances the song without mixing, so voice positions stay where they are; use TickAndMix
    // where a voice has to play on.
    void Tick() { TickModule(player); }

    // One tick and the frames up to the next.
    void TickAndMix()
    {
        Tick();
        // Read after the tick, because the tick itself may change the BPM and with it the number
        // of frames to mix.
        const int32_t frames = player.position.samplesPerTick;
        std::vector<float> mix(2 * static_cast<size_t>(frames), 0.0f);
        MixVoices(player.voices, player.ramp, mix.data(), frames);
    }

    // The (order, row) of each of the next `count` row starts.
    std::vector<std::pair<int, int>> RowStarts(int count)
    {
        std::vector<std::pair<int, int>> positions;
        while (static_cast<int>(positions.size()) < count) {
            // Tick 0 means that the coming Tick starts a row. It has to be read beforehand, while
            // order and row are read afterwards, when the sequencer has moved to the new row.
            const bool rowStart = position.tick == 0;
            Tick();
            if (rowStart)
                positions.emplace_back(position.order, position.row);
        }
        return positions;
    }

    Player player{};
    SongPosition& position = player.position;
    MusicChannel (&channels)[MAX_CHANNELS] = player.channels;
};

using Positions = std::vector<std::pair<int, int>>;

TEST_F(Sequencer, PlaysRowsInOrderAndRunsOffTheEndToTheRestartPosition)
{
    xmwriter::Module m = Song(3);
    m.patterns[0].rows = 2;
    m.patterns[1].rows = 1;
    m.patterns[2].rows = 2;
    m.restartPosition = 1;
    ModulePtr module = Start(m);
    // The orders have 2, 1 and 2 rows, so the first pass takes five row starts. After (2, 1) the
    // song continues at order 1, not 0, and repeats a loop of three rows.
    EXPECT_EQ(RowStarts(8), (Positions{{0, 0}, {0, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 0}, {2, 0}, {2, 1}}));
}

TEST_F(Sequencer, SpeedSetsTicksPerRowAndZeroMakesEveryTickARowStart)
{
    struct Case {
        const char* name;
        uint16_t speed;
        int ticksPerRow;
    };
    for (const Case& c : {Case{"speed 3", 3, 3}, Case{"speed 1", 1, 1}, Case{"speed 0", 0, 1}}) {
        SCOPED_TRACE(c.name);
        ModulePtr module = Start(Song(1, c.speed));
        int rowStarts = 0;
        for (int t = 0; t < 12; ++t) {
            if (position.tick == 0)
                ++rowStarts;
            Tick();
        }
        // Twelve ticks give 4 row starts at speed 3 and 12 at speed 1. At speed 0 the tick counter
        // is back at 0 after each tick, so there are 12 as well.
        EXPECT_EQ(rowStarts, 12 / c.ticksPerRow);
    }
}

// Effect 11 is the order jump B and effect 13 the pattern break D. Channels are handled from left
// to right: a later D keeps B's order and sets the row, while a later B sets the row back to 0. D
// reads its parameter as two decimal digits, so 0x1F is 1 x 10 + 15 = 25, and 0x64 is 64, which is
// past the last possible row 63 and becomes 0.
TEST_F(Sequencer, JumpAndBreakInEitherChannelOrder)
{
    struct Case {
        const char* name;
        int firstChannel;
        xmwriter::Cell first;
        int secondChannel;
        xmwriter::Cell second;
        std::pair<int, int> next;
    };
    const Case cases[] = {
        {"B05 then D10: B's order, D's row", 0, {0, 0, 0, 11, 5}, 3, {0, 0, 0, 13, 0x10}, {5, 10}},
        {"D10 then B05: B's order, row 0", 0, {0, 0, 0, 13, 0x10}, 3, {0, 0, 0, 11, 5}, {5, 0}},
        {"B beyond the song length: order 0", 1, {0, 0, 0, 11, 40}, 2, {}, {0, 0}},
        {"D 0x1F: row 25", 2, {0, 0, 0, 13, 0x1F}, 3, {}, {4, 25}},
        {"D 0x64: row 0", 2, {0, 0, 0, 13, 0x64}, 3, {}, {4, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(8);
        m.orders[3] = 3;
        xmwriter::CellAt(m, 3, 7, c.firstChannel) = c.first;
        // Cases with one effect write an empty cell here, which leaves the row's outcome to the
        // first channel.
        xmwriter::CellAt(m, 3, 7, c.secondChannel) = c.second;
        ModulePtr module = Start(m);
        // A pending order and row are taken up by the next row start, so the test reaches order 3,
        // row 7 without playing all that comes before.
        position.nextOrder = 3;
        position.nextRow = 7;
        const Positions rows = RowStarts(2);
        EXPECT_EQ(rows[0], (std::pair<int, int>{3, 7}));
        EXPECT_EQ(rows[1], c.next);
    }
}

// The two ways past the last order differ: a break wraps to order 0 and keeps its row, here 2,
// while reaching the end of the pattern follows the restart position, here order 2.
TEST_F(Sequencer, BreakOnTheLastOrderGoesToOrderZeroNotTheRestart)
{
    xmwriter::Module m = Song(3);
    m.restartPosition = 2;
    xmwriter::CellAt(m, 2, 5, 0) = {0, 0, 0, 13, 0x02};
    ModulePtr module = Start(m);
    position.nextOrder = 2;
    position.nextRow = 5;
    EXPECT_EQ(RowStarts(2), (Positions{{2, 5}, {0, 2}}));
    position.nextOrder = 2;
    // Row 63 is the last of the 64 rows, so the next row start runs off the end.
    position.nextRow = 63;
    // Running off the end of the same order goes to the restart position.
    EXPECT_EQ(RowStarts(3), (Positions{{2, 63}, {2, 0}, {2, 1}}));
}

TEST_F(Sequencer, FirstTickAfterResetPlaysRowZeroOfOrderZero)
{
    xmwriter::Module m = Song(2);
    // Order 0 plays pattern 1, so the note is heard only if the pattern is looked up through the
    // order list.
    m.orders = {1, 0};
    xmwriter::CellAt(m, 1, 0, 0) = {49, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    EXPECT_EQ(position.nextRow, -1);
    EXPECT_EQ(position.nextOrder, -1);
    Tick();
    EXPECT_EQ(position.order, 0);
    EXPECT_EQ(position.row, 0);
    // A cell's notes count from 1 and a channel's from 0, so 49 is kept as 48.
    EXPECT_EQ(channels[0].note, 48);
}

// Parameters below 32 set the speed and those from 32 on set the BPM, each leaving the other value
// alone. At 32 BPM a tick is 5 x 44100 / 64 = 3445.3 frames, cut to 3445.
TEST_F(Sequencer, SpeedAndBpmEffect)
{
    struct Case {
        const char* name;
        uint8_t param;
        int speed, bpm, samplesPerTick;
    };
    const Case cases[] = {{"F31 sets speed 31", 31, 31, 125, 882},
                          {"F32 sets 32 BPM", 32, 6, 32, 3445},
                          {"F00 sets speed 0", 0, 0, 125, 882}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(1, 6);
        xmwriter::CellAt(m, 0, 0, 2) = {0, 0, 0, 15, c.param};
        ModulePtr module = Start(m);
        Tick();
        EXPECT_EQ(position.speed, c.speed);
        EXPECT_EQ(position.bpm, c.bpm);
        EXPECT_EQ(position.samplesPerTick, c.samplesPerTick);
    }
}

TEST_F(Sequencer, SetBpmGivesFiveRateOverTwoBpmForEveryBpm)
{
    SongPosition song{};
    for (int32_t rate : {44100, 48000, 22050, 32000, 96000}) {
        for (int32_t bpm = 1; bpm <= 255; ++bpm) {
            SetBpm(song, bpm, rate);
            // Integer division drops the remainder: 220500 / 230 = 958.7 gives 958 frames at 115
            // BPM. ASSERT ends the test at the first wrong pair instead of reporting up to 1275 of
            // them.
            ASSERT_EQ(song.samplesPerTick, 5 * rate / (2 * bpm)) << "rate " << rate << ", bpm " << bpm;
        }
    }
    SetBpm(song, 115, 44100);
    EXPECT_EQ(song.samplesPerTick, 958);
    SetBpm(song, 125, 44100);
    EXPECT_EQ(song.samplesPerTick, 882);
}

TEST_F(Sequencer, BpmThatGivesNoWholeFrameStillGivesOne)
{
    SongPosition song{};
    // BPM values of zero or below count as 1, which avoids a division by zero and gives 220500 / 2
    // = 110250 frames.
    for (int32_t bpm : {0, -5, -32768}) {
        SetBpm(song, bpm, 44100);
        EXPECT_EQ(song.bpm, 1) << bpm;
        EXPECT_EQ(song.samplesPerTick, 110250) << bpm;
    }
    // 5 x 1000 / 60000 is 0 in whole numbers; the result is raised to 1 so that a tick still takes
    // time.
    SetBpm(song, 30000, 1000);
    EXPECT_EQ(song.samplesPerTick, 1);
}

TEST_F(Sequencer, HeaderBpmZeroStillRenders)
{
    xmwriter::Module m = Song(1);
    m.bpm = 0;
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    // StartRender is used instead of Start because RenderBlock needs the output buffers, which
    // StopRender gives back at the end.
    ASSERT_TRUE(StartRender(player, *module));
    RenderBlock(player);
    EXPECT_GE(position.samplesPerTick, 1);
    StopRender(player);
}

TEST_F(Sequencer, BreakToARowThePatternLacksPlaysItsFirstRow)
{
    xmwriter::Module m = Song(2);
    m.patterns[1].rows = 8;
    xmwriter::CellAt(m, 0, 0, 0) = {0, 0, 0, 13, 0x30};  // row 30 of an 8-row pattern
    xmwriter::CellAt(m, 1, 0, 1) = {49, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    EXPECT_EQ(RowStarts(3), (Positions{{0, 0}, {1, 0}, {1, 1}}));
    // The note stands in row 0 only, so it shows that the cells of that row were played and not
    // just that the position was corrected.
    EXPECT_EQ(channels[1].note, 48);
}

TEST_F(Sequencer, PatternsWithoutRowsReadNoCells)
{
    xmwriter::Module m = Song(3);
    m.patterns[1].rows = 0;
    m.patterns[1].emptyPackedSize = true;
    m.patterns[0].rows = 1;
    ModulePtr module = Start(m);
    ASSERT_EQ(module->patterns[1].cells, nullptr);
    // The pattern without rows still takes one row start before the song moves on, although its
    // cell pointer is null and there is nothing to read.
    EXPECT_EQ(RowStarts(3), (Positions{{0, 0}, {1, 0}, {2, 0}}));
}

TEST_F(Sequencer, NoteWithToneIsKeptAndOnlyNotePeriodChanges)
{
    xmwriter::Module m = Song(1, 2);
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {61, 1, 0, 3, 0x10};
    ModulePtr module = Start(m);
    // Both ticks of row 0 are mixed, so the voice has moved off position 0 and a restart would be
    // visible.
    TickAndMix();
    TickAndMix();
    const MixVoice* voice = channels[0].voice;
    const int32_t playedTo = voice->position;
    ASSERT_GT(playedTo, 0);
    Tick();  // row 1: tone portamento toward C-5
    EXPECT_EQ(channels[0].note, 48);
    // The first tick of a row only sets the target; the slide itself begins on the second.
    EXPECT_EQ(channels[0].period, 4608);
    // A semitone is 64 period units, so an octave up is 12 x 64 = 768 less: 4608 becomes 3840.
    EXPECT_EQ(channels[0].notePeriod, 4608 - 12 * 64);
    EXPECT_EQ(channels[0].tonePortaTarget, 4608 - 12 * 64);
    EXPECT_EQ(channels[0].voice, voice);  // not restarted
    EXPECT_EQ(voice->position, playedTo);
    Tick();
    // The parameter 0x10 is 16, and each step moves four times that, 64 units, toward the target.
    EXPECT_EQ(channels[0].period, 4608 - 64);
}

TEST_F(Sequencer, NoteWithoutInstrumentAndInstrumentWithoutNote)
{
    xmwriter::Module m = Song(1);
    // Sample defaults that differ from the volume column's 32 show whether a row reset the channel
    // or kept its values.
    m.instruments[0].samples[0].volume = 50;
    m.instruments[0].samples[0].panning = 30;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0x30, 0, 0};  // volume 32
    xmwriter::CellAt(m, 0, 1, 0) = {61, 0, 0, 0, 0};
    xmwriter::CellAt(m, 0, 2, 0) = {0, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 3, 0) = {0, 0, 0, 20, 0};  // key off
    xmwriter::CellAt(m, 0, 4, 0) = {0, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    MusicChannel& channel = channels[0];
    Tick();
    EXPECT_EQ(channel.volume, 32);
    // A restart moves the channel to its other voice slot, so comparing this pointer later tells
    // whether the note was started again.
    MixVoice* first = channel.voice;
    Tick();  // note only: restart at the new pitch, volume kept
    EXPECT_EQ(channel.volume, 32);
    EXPECT_EQ(channel.period, 4608 - 12 * 64);
    EXPECT_NE(channel.voice, first);
    EXPECT_EQ(channel.voice->position, 0);
    channel.voice->position = 9;  // as if it had played on
    Tick();                       // instrument only: volume and panning reset, no restart
    EXPECT_EQ(channel.volume, 50);
    EXPECT_EQ(channel.panning, 30);
    // 65536 is the full fadeout level, from which a released note counts down.
    EXPECT_EQ(channel.fadeout, 65536);
    EXPECT_EQ(channel.voice->position, 9);
    Tick();
    // Effect 20 releases the key just as note 97 does; the next row's instrument number, without a
    // note, takes the release back.
    EXPECT_EQ(channel.keyOff, 1);
    Tick();
    EXPECT_EQ(channel.keyOff, 0);
}

TEST_F(Sequencer, KeyOffSilencesWithoutEnvelopeAndFadesWithOne)
{
    struct Case {
        const char* name;
        bool envelope;
    };
    for (const Case& c : {Case{"no volume envelope", false}, Case{"volume envelope", true}}) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(1, 4);
        m.instruments[0].fadeout = 0x1000;  // 0x2000 per tick once loaded
        if (c.envelope) {
            // The envelope stays flat at its full value 64, so the drop in volume can come only
            // from the fadeout.
            m.instruments[0].volumeEnvelope.points = {{0, 64}, {100, 64}};
            m.instruments[0].volumeEnvelope.type = ENVELOPE_ON;
        }
        xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
        xmwriter::CellAt(m, 0, 1, 0) = {97, 0, 0, 0, 0};
        ModulePtr module = Start(m);
        // Four ticks make up the whole of row 0 at speed 4; the next one is the first tick of the
        // key-off row.
        for (int t = 0; t < 4; ++t)
            Tick();
        EXPECT_EQ(channels[0].voice->volume, 127);
        Tick();  // the key-off row
        EXPECT_EQ(channels[0].keyOff, 1);
        // The fadeout already falls on the key-off tick itself, to 57344, which is 7/8 of 65536.
        // It does so without an envelope too, though the voice is then silent at once.
        EXPECT_EQ(channels[0].fadeout, 65536 - 0x2000);
        if (c.envelope) {
            EXPECT_EQ(channels[0].voice->volume, 111);  // 127 x 7/8, truncated
            Tick();
            EXPECT_EQ(channels[0].fadeout, 65536 - 2 * 0x2000);
        } else {
            EXPECT_EQ(channels[0].voice->volume, 0);
        }
    }
}

// The song has one instrument with one sample in slot 0. Each number outside that leads to the
// shared empty sample, so the voice has a valid pointer and no lookup goes past the tables.
TEST_F(Sequencer, OutOfRangeInstrumentsAndKeymapValuesChooseTheEmptyRecords)
{
    struct Case {
        const char* name;
        uint8_t instrument;
        uint8_t keymapValue;
    };
    const Case cases[] = {{"instrument beyond the count", 5, 0},
                          {"instrument 128", 128, 0},
                          {"keymap value 16", 1, 16},
                          {"keymap value 255", 1, 255},
                          {"keymap value of a missing slot", 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = Song(1);
        // All 96 notes get the value under test, so it does not matter which of them the cell
        // plays.
        m.instruments[0].keymap.assign(96, c.keymapValue);
        xmwriter::CellAt(m, 0, 0, 0) = {49, c.instrument, 0, 0, 0};
        ModulePtr module = Start(m);
        Tick();
        EXPECT_EQ(channels[0].voice->sample, &EmptySample);
        std::vector<float> mix(2 * 16, 0.0f);
        MixVoices(player.voices, player.ramp, mix.data(), 16);
        // The empty sample has no data to play, so the first mix frees the voice by clearing its
        // sample.
        EXPECT_EQ(channels[0].voice->sample, nullptr);
    }
}

TEST_F(Sequencer, NotesBeyondTheKeymapChooseTheEmptySample)
{
    xmwriter::Module m = Song(1);
    xmwriter::Pattern& p = m.patterns[0];
    p.rows = 1;
    // 0x83 announces a note and an instrument byte. Each 0x80 is an empty cell for one of the
    // other three channels, which completes the single row.
    p.rawPacked = std::vector<uint8_t>{0x83, 120, 1, 0x80, 0x80, 0x80};  // note 120, stored as read
    ModulePtr module = Start(m);
    Tick();
    EXPECT_EQ(channels[0].note, 119);
    // Note index 119 lies past the 96 keymap entries, so it gets the empty sample without a keymap
    // lookup.
    EXPECT_EQ(channels[0].voice->sample, &EmptySample);
}

TEST_F(Sequencer, LinearNotePeriods)
{
    struct Case {
        const char* name;
        uint8_t note;
        int8_t relativeNote, finetune;
        int32_t period;
    };
    // The period is 7680 less 64 per semitone above C-0, less half the finetune. C-4 gives 7680 -
    // 48 x 64 = 4608. The half is cut toward zero, so -127 adds 63. The note index is kept in 8
    // bits: relative note -2 at C-0 becomes 254, and the period turns negative.
    const Case cases[] = {{"C-4", 49, 0, 0, 4608},
                          {"C-0", 1, 0, 0, 7680},
                          {"B-7", 96, 0, 0, 7680 - 64 * 95},
                          {"relative note +12", 49, 12, 0, 4608 - 768},
                          {"finetune -127", 49, 0, -127, 4608 + 63},
                          {"finetune 127", 49, 0, 127, 4608 - 63},
                          {"wrapping below C-0", 1, -2, 0, 7680 - 64 * 254}};
    Module module{};
    // This flag alone selects the linear rule; the next test leaves it out and gets Amiga periods.
    module.flags = LINEAR_FREQUENCIES;
    for (const Case& c : cases) {
        Sample sample{};
        sample.relativeNote = c.relativeNote;
        sample.finetune = c.finetune;
        EXPECT_EQ(NotePeriod(module, c.note, sample), c.period) << c.name;
    }
}

TEST_F(Sequencer, AmigaNotePeriodsForModulesWithoutLinearFrequencies)
{
    struct Case {
        const char* name;
        uint8_t note;
        int8_t finetune;
        int32_t period;
    };
    // C-4 1712, an octave a factor 2, a semitone 2^(1/12) (A-4: 1712 x
    // 2^(-9/12) = 1017.97), finetune 64 half a semitone.
    const Case cases[] = {{"C-4", 49, 0, 1712},
                          {"A-4", 58, 0, 1018},
                          {"C-5", 61, 0, 856},
                          {"C-3", 37, 0, 3424},
                          {"C-4 +64", 49, 64, 1663},
                          {"C-4 -128", 49, -128, 1814},
                          {"far above the table", 255, 0, 1}};
    Module module{};
    for (const Case& c : cases) {
        Sample sample{};
        sample.finetune = c.finetune;
        EXPECT_EQ(NotePeriod(module, c.note, sample), c.period) << c.name;
    }
}

TEST_F(Sequencer, AmigaPitchIsTheFrequencyRuleOfThePeriod)
{
    xmwriter::Module m = Song(1);
    // Without the linear flag, the loaded song uses Amiga periods all the way to the voice's step.
    m.flags = 0;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    ModulePtr module = Start(m);
    Tick();
    EXPECT_EQ(channels[0].period, 1712);
    const MixVoice& voice = *channels[0].voice;
    EXPECT_EQ(voice.step, 0u);
    // The frequency is cut to whole Hz first: 14317056 / 1712 = 8362. Divided by 44100 this is
    // about 0.19 sample per frame, so the whole step is 0 and the rest goes into a 32-bit
    // fraction. The shift needs 64 bits, since 8362 x 2^32 does not fit in 32.
    EXPECT_EQ(voice.stepFraction, static_cast<uint32_t>((uint64_t{14317056 / 1712} << 32) / 44100));
}

}  // namespace
