// "MUSIC" as the intro's own player reads and renders it: it loads over the resource
// callbacks with the header the intro expects, and the first pass through the song, up to
// its jump back, never clips and never falls silent after the fade-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "app/resource_stream.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"

namespace {

struct LoadedMusic {
    Module* module = nullptr;
    LoadFailure failure = LoadFailure::NONE;

    LoadedMusic()
    {
        const FileCallbacks resources{ResourceOpen, ResourceClose, ResourceRead, ResourceSeek, ResourceTell};
        module = LoadXmModule(resources, "MUSIC", nullptr, &failure);
    }
    ~LoadedMusic() { ReleaseModule(module); }
    LoadedMusic(const LoadedMusic&) = delete;
    LoadedMusic& operator=(const LoadedMusic&) = delete;
};

TEST(ModulePlayback, LoadsOverTheResourceCallbacks)
{
    const LoadedMusic music;
    ASSERT_NE(music.module, nullptr) << LoadFailureText(music.failure);
    const Module& m = *music.module;
    EXPECT_EQ(m.channelCount, 8);
    EXPECT_EQ(m.instrumentCount, 6);
    EXPECT_EQ(m.defaultSpeed, 4);
    EXPECT_EQ(m.defaultBpm, 115);
    EXPECT_EQ(m.flags & 1, 1);
    EXPECT_LE(m.songLength, 256);
    EXPECT_LT(m.restartPosition, m.songLength);
    EXPECT_EQ(m.patternCount, m.usedPatternCount);  // the orders name no missing pattern
    for (int i = 0; i < m.instrumentCount; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        ASSERT_EQ(m.instruments[i].sampleCount, 1);
        const Sample& s = *m.instruments[i].samples[0];
        EXPECT_GT(s.length, 0u);
        EXPECT_LE(s.loopStart + s.loopLength, s.length);
    }
}

// Seconds the song plays before its position jump takes it back (checked against the
// order flow in module_test.cpp); the render covers that first pass.
constexpr double kFirstPassSeconds = 75.0;
constexpr double kFadeInSeconds = 4.0;

TEST(ModulePlayback, FirstPassNeverClipsNorFallsSilent)
{
    const LoadedMusic music;
    ASSERT_NE(music.module, nullptr) << LoadFailureText(music.failure);
    Player player{};
    PrepareOutput(player, 44100);
    ASSERT_TRUE(StartRender(player, *music.module));
    const int32_t mixRate = player.mixRate;
    const int32_t blockFrames = player.blockFrames;
    const auto blocks = static_cast<int32_t>(kFirstPassSeconds * mixRate / blockFrames);
    int peak = 0;
    int32_t quietBlocksInARow = 0, longestQuiet = 0;
    const auto fadeInBlocks = static_cast<int32_t>(kFadeInSeconds * mixRate / blockFrames);
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t block = player.writeBlock;
        RenderBlock(player);
        const int16_t* s = BlockSamples(player, block);
        int blockPeak = 0;
        for (int32_t i = 0; i < 2 * blockFrames; ++i)
            blockPeak = std::max(blockPeak, std::abs(int{s[i]}));
        peak = std::max(peak, blockPeak);
        if (b >= fadeInBlocks) {
            quietBlocksInARow = blockPeak < 300 ? quietBlocksInARow + 1 : 0;  // about -40 dBFS
            longestQuiet = std::max(longestQuiet, quietBlocksInARow);
        }
    }
    StopRender(player);
    EXPECT_LT(peak, 32767 * 9 / 10) << "peak within 1 dB of full scale, or clipped";
    EXPECT_LE(longestQuiet * blockFrames, mixRate / 2) << "a gap of silence after the fade-in";
}

}  // namespace
