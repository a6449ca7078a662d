#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music_test_support.h"
#include "pitch.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::ModulePtr;

TEST(Render, BlockSizesFromTheOutputRate)
{
    struct Case {
        int32_t rate, blockFrames, ringFrames, rampFrames;
    };
    for (const Case& c :
         {Case{44100, 884, 88400, 128}, Case{48000, 960, 96000, 139}, Case{22050, 444, 44400, 64}}) {
        Player player{};
        PrepareOutput(player, c.rate);
        EXPECT_EQ(player.mixRate, c.rate);
        EXPECT_EQ(player.blockFrames, c.blockFrames) << c.rate;
        EXPECT_EQ(player.blockCount, 100) << c.rate;
        EXPECT_EQ(player.ringFrames, c.ringFrames) << c.rate;
        EXPECT_EQ(player.ramp.frames, c.rampFrames) << c.rate;
        EXPECT_EQ(player.ramp.reciprocal, 1.0f / static_cast<float>(c.rampFrames)) << c.rate;
    }
}

TEST(Render, StartPlayingStartsTheSongAndLinksChannelsToVoices)
{
    xmwriter::Module m;
    m.channels = 3;
    m.speed = 5;
    m.bpm = 115;
    m.patterns.resize(1);
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    Player player{};
    PrepareOutput(player, 44100);
    // Where an earlier play left the record.
    SongPosition& position = player.position;
    position.row = 9;
    position.order = 3;
    position.tick = 2;
    position.nextRow = 4;
    position.samplesToNextTick = 77;
    position.globalVolume = 3;
    position.globalVolumeSlide = 0x0F;  // a slide's parameter remembered from an earlier play
    player.channels[1].volume = 50;
    player.channels[5].volume = 50;
    player.voices[2].volume = 99;
    player.writeBlock = 42;
    StartPlaying(player, *module);
    EXPECT_EQ(player.module, module.get());
    EXPECT_EQ(player.writeBlock, 0);
    EXPECT_EQ(position.speed, 5);
    EXPECT_EQ(position.bpm, 115);
    EXPECT_EQ(position.samplesPerTick, 958);
    EXPECT_EQ(position.globalVolume, 64);
    EXPECT_EQ(position.globalVolumeSlide, 0) << "a second play must sound like the first";
    EXPECT_EQ(position.row, 0);
    EXPECT_EQ(position.order, 0);
    EXPECT_EQ(position.tick, 0);
    EXPECT_EQ(position.nextRow, -1);
    EXPECT_EQ(position.nextOrder, -1);
    EXPECT_EQ(position.samplesToNextTick, 0);
    EXPECT_EQ(player.channels[1].volume, 0);
    EXPECT_EQ(player.channels[2].voice, &player.voices[2]);
    EXPECT_EQ(player.channels[5].volume, 50);  // beyond the module's channels
    EXPECT_EQ(player.voices[2].volume, 99);    // the voices are left alone
}

// A module of a 115 BPM song at speed 1 whose second row starts a note.
xmwriter::Module SecondRowNote()
{
    xmwriter::Module m;
    m.channels = 1;
    m.speed = 1;
    m.bpm = 115;
    m.patterns.resize(1);
    xmwriter::CellAt(m, 0, 1, 0) = {49, 1, 0, 0, 0};
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 10000)));
    return m;
}

int tickCalls = 0;
void CountingTick(Player& player)
{
    ++tickCalls;
    TickModule(player);
}

TEST(Render, TicksFallOnExactFramesAcrossBlockEdges)
{
    ModulePtr module = Load(SecondRowNote());
    ASSERT_NE(module, nullptr);
    Player player{};
    PrepareOutput(player, 44100);
    player.tick = CountingTick;
    ASSERT_TRUE(StartRender(player, *module));
    tickCalls = 0;
    RenderBlock(player);
    EXPECT_EQ(tickCalls, 1);  // at frame 0
    EXPECT_EQ(player.position.samplesToNextTick, 958 - 884);
    EXPECT_EQ(player.writeBlock, 1);
    RenderBlock(player);
    EXPECT_EQ(tickCalls, 2);  // at frame 958, 74 frames into the second block
    EXPECT_EQ(player.position.samplesToNextTick, 2 * 958 - 2 * 884);
    const int16_t* second = BlockSamples(player, 1);
    EXPECT_EQ(second[2 * 73], 0);
    EXPECT_EQ(second[2 * 74], 0);  // the note's first frame is mixed at gain 0
    EXPECT_GT(second[2 * 75], 0);
    StopRender(player);
}

TEST(Render, WriteBlockWrapsAfterTheRing)
{
    ModulePtr module = Load(SecondRowNote());
    ASSERT_NE(module, nullptr);
    Player player{};
    PrepareOutput(player, 44100);
    ASSERT_TRUE(StartRender(player, *module));
    for (int b = 0; b < 99; ++b)
        RenderBlock(player);
    EXPECT_EQ(player.writeBlock, 99);
    RenderBlock(player);
    EXPECT_EQ(player.writeBlock, 0);
    StopRender(player);
    EXPECT_EQ(player.module, nullptr);
    EXPECT_EQ(player.mixBuffer, nullptr);
    EXPECT_EQ(player.outputRing, nullptr);
}

// Two records play side by side without touching each other: nothing of a
// render lives outside its record.
TEST(Render, TwoRecordsRenderTheSameSongIndependently)
{
    ModulePtr module = Load(SecondRowNote());
    ASSERT_NE(module, nullptr);
    Player first{};
    Player second{};
    PrepareOutput(first, 44100);
    PrepareOutput(second, 22050);
    ASSERT_TRUE(StartRender(first, *module));
    ASSERT_TRUE(StartRender(second, *module));
    RenderBlock(first);
    RenderBlock(first);
    RenderBlock(second);
    EXPECT_EQ(first.writeBlock, 2);
    EXPECT_EQ(second.writeBlock, 1);
    EXPECT_EQ(first.position.samplesToNextTick, 2 * 958 - 2 * 884);
    EXPECT_EQ(second.position.samplesToNextTick, 479 - 444);
    EXPECT_NE(first.channels[0].voice->sample, nullptr);   // the note of the second row
    EXPECT_EQ(second.channels[0].voice->sample, nullptr);  // not reached at half the rate
    StopRender(first);
    StopRender(second);
}

// Renders `frames` frames with the given block length.
std::vector<int16_t> RenderFrames(const xmwriter::Module& m, int32_t frames, int32_t blockLength)
{
    ModulePtr module = Load(m);
    EXPECT_NE(module, nullptr);
    std::vector<int16_t> out = musictest::RenderPcm(*module, 44100, static_cast<size_t>(frames), blockLength);
    EXPECT_EQ(out.size(), 2 * static_cast<size_t>(frames)) << "out of memory";
    return out;
}

// Ticks land on the same frames whatever the block length. A ramp cut by a
// block edge continues from its whole-numbered volume, so a sample may
// differ by one step; a misplaced tick would differ by far more.
TEST(Render, OutputDoesNotDependOnTheBlockLength)
{
    xmwriter::Module m;
    m.channels = 3;
    m.speed = 3;
    m.bpm = 140;
    m.patterns.resize(1);
    m.patterns[0].rows = 16;
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::SineCycle(37)));
    for (int row = 0; row < 16; row += 2) {
        xmwriter::CellAt(m, 0, row, row % 3) = {static_cast<uint8_t>(40 + row), 1, 0, 4, 0x48};
    }
    xmwriter::CellAt(m, 0, 5, 1) = {0, 0, 0, 15, 99};  // a BPM change mid-song
    xmwriter::CellAt(m, 0, 9, 2) = {0, 0, 0xD4, 1, 0x03};
    const int32_t frames = 3 * 44100;
    const std::vector<int16_t> reference = RenderFrames(m, frames, 884);
    for (int32_t length : {100, 333, 4096}) {
        const std::vector<int16_t> other = RenderFrames(m, frames, length);
        int worst = 0;
        for (size_t k = 0; k < reference.size(); ++k)
            worst = std::max(worst, std::abs(other[k] - reference[k]));
        EXPECT_LE(worst, 1) << "blocks of " << length;
    }
}

// A restart leaves the old note on the partner slot, fading out; once silent
// the slot is freed. A volume change without a note on a later row reaches
// the channel's own voice only, so the freed slot stays free and silent, as
// the faded voice was before it was freed. A channel's own voice at volume 0
// is not freed: a later volume change makes it heard.
TEST(Render, FadedPartnerSlotsAreFreedAndStayFreeThroughVolumeChanges)
{
    xmwriter::Module m;
    m.channels = 2;
    m.speed = 1;  // a row every 882 frames
    m.patterns.resize(1);
    m.patterns[0].rows = 8;
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 0)));
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 12000)));
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 1, 0) = {49, 1, 0, 0, 0};     // restart: the old note fades on voice 0
    xmwriter::CellAt(m, 0, 4, 0) = {0, 0, 0x30, 0, 0};   // volume 32, no note
    xmwriter::CellAt(m, 0, 0, 1) = {49, 2, 0x10, 0, 0};  // volume 0
    xmwriter::CellAt(m, 0, 4, 1) = {0, 0, 0x50, 0, 0};   // volume 64, no note
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    Player player{};
    PrepareOutput(player, 44100);
    ASSERT_TRUE(StartRender(player, *module));
    const MixVoice& left = player.voices[0];
    RenderBlock(player);  // frames 0..883: rows 0 and 1
    EXPECT_EQ(player.channels[0].voice, &player.voices[MAX_CHANNELS]);
    EXPECT_NE(left.sample, nullptr) << "still fading";
    RenderBlock(player);
    RenderBlock(player);  // row 2 at frame 1764: faded, freed
    EXPECT_EQ(left.sample, nullptr);
    EXPECT_NE(player.channels[1].voice->sample, nullptr) << "the channel's own voice at volume 0 plays on";
    const int16_t* quiet = BlockSamples(player, 2);
    EXPECT_TRUE(std::all_of(quiet, quiet + 2 * 884, [](int16_t v) { return v == 0; }));
    for (int b = 0; b < 3; ++b)
        RenderBlock(player);  // row 4 at frame 3528, then its ramp
    EXPECT_EQ(left.sample, nullptr) << "a volume change without a note leaves the freed slot alone";
    EXPECT_EQ(left.volume, 0);
    EXPECT_GT(player.channels[0].voice->volume, 0);
    const int16_t* heard = BlockSamples(player, 5);
    EXPECT_GT(heard[2 * 500], 1000) << "channel 1 is heard after its volume change";
    StopRender(player);
}

TEST(Render, PlainNotesHaveTheirPitch)
{
    struct Case {
        const char* name;
        uint8_t note;
        int8_t relativeNote;
        double concert;  // what a listener expects
    };
    // A 32-sample cycle at 8363 Hz is 261.3 Hz at C-4, 2 cents below concert C.
    const Case cases[] = {{"C-4", 49, 0, 261.63}, {"A-4", 58, 0, 440.0},
                          {"C-5", 61, 0, 523.25}, {"C-3", 37, 0, 130.81},
                          {"E-2", 29, 0, 82.41},  {"G-6 from a relative note", 68, 12, 1567.98}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m;
        m.channels = 1;
        m.patterns.resize(1);
        xmwriter::Sample sine = musictest::SineCycle(32);
        sine.relativeNote = c.relativeNote;
        m.instruments.push_back(xmwriter::OneSampleInstrument(sine));
        xmwriter::CellAt(m, 0, 0, 0) = {c.note, 1, 0, 0, 0};
        const std::vector<int16_t> frames = RenderFrames(m, 44100, 884);
        const double measured = musictest::Fundamental(frames, 44100.0, 1000);
        const double expected = 8363.0 / 32.0 * std::pow(2.0, (c.note + c.relativeNote - 49) / 12.0);
        // The frequency is a whole number of Hz, rounded down: within 0.5 cent.
        EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, 0.5);
        const double cents = 1200.0 * std::log2(measured / c.concert);
        EXPECT_NEAR(cents, -2.0, 1.0);
    }
}

}  // namespace
