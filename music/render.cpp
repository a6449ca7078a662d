#include "music/render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "music/mixer.h"
#include "music/sequencer.h"

namespace {
constexpr std::align_val_t MIX_ALIGNMENT{16};
}  // namespace

void PrepareOutput(Player& player, int32_t rate)
{
    player.mixRate = rate;
    // BLOCK_MS of frames, then + 3 with the two lowest bits cleared: a multiple
    // of 4 (Render.BlockSizesFromTheOutputRate).
    player.blockFrames = (rate * BLOCK_MS / 1000 + 3) & ~3;
    // Twice the buffer length: 2 s of blocks.
    player.blockCount = 2 * (BUFFER_LENGTH_MS / BLOCK_MS);
    player.ringFrames = player.blockCount * player.blockFrames;
    player.ramp = RampForRate(rate);
    ResetVoices(player.voices);
}

void StartPlaying(Player& player, const Module& module)
{
    SongPosition& position = player.position;
    position = SongPosition{};  // no slide remembered from an earlier play either
    position.speed = module.defaultSpeed;
    position.globalVolume = module.initialGlobalVolume;
    position.nextRow = -1;
    position.nextOrder = -1;
    position.samplesToNextTick = 0;  // the first tick comes at the first frame
    SetBpm(position, module.defaultBpm, player.mixRate);
    const int32_t channelCount = std::clamp<int32_t>(module.channelCount, 0, MAX_CHANNELS);
    for (int32_t i = 0; i < channelCount; ++i) {
        player.channels[i] = MusicChannel{};
        player.channels[i].voice = &player.voices[i];
    }
    player.module = &module;
    player.rules = ChoosePlayRules(module);
    player.writeBlock = 0;
}

void StopPlaying(Player& player)
{
    player.module = nullptr;
}

bool AllocateMixBuffer(Player& player)
{
    ReleaseMixBuffer(player);
    const size_t bytes = (static_cast<size_t>(player.ringFrames) * 2 * sizeof(float) + 15) & ~size_t{15};
    // The C++ aligned allocation: std::aligned_alloc is missing from Windows' C library.
    player.mixBuffer = static_cast<float*>(::operator new(bytes, MIX_ALIGNMENT, std::nothrow));
    if (player.mixBuffer == nullptr) {
        return false;
    }
    std::memset(player.mixBuffer, 0, bytes);
    return true;
}

void ReleaseMixBuffer(Player& player)
{
    ::operator delete(player.mixBuffer, MIX_ALIGNMENT);
    player.mixBuffer = nullptr;
}

bool AllocateOutputRing(Player& player)
{
    ReleaseOutputRing(player);
    player.outputRing =
        static_cast<int16_t*>(std::calloc(static_cast<size_t>(player.ringFrames) * 2, sizeof(int16_t)));
    return player.outputRing != nullptr;
}

void ReleaseOutputRing(Player& player)
{
    std::free(player.outputRing);
    player.outputRing = nullptr;
}

void RenderBlock(Player& player)
{
    const int32_t blockFrames = player.blockFrames;
    const int32_t base = player.writeBlock * blockFrames;
    float* block = player.mixBuffer + 2 * static_cast<size_t>(base);
    std::memset(block, 0, static_cast<size_t>(blockFrames) * 2 * sizeof(float));
    int32_t left = player.position.samplesToNextTick;
    int32_t done = 0;
    while (done < blockFrames) {
        if (left == 0) {
            if (player.tick != nullptr)
                player.tick(player);
            else
                TickModule(player);
            left = player.position.samplesPerTick;  // read after the tick: a new BPM sets this tick's length
        }
        const int32_t n = std::min(left, blockFrames - done);
        MixVoices(player.voices, player.ramp, block + 2 * static_cast<size_t>(done), n);
        done += n;
        left -= n;
    }
    player.position.samplesToNextTick = left;
    ConvertToPcm16(player.outputRing + 2 * static_cast<size_t>(base), block, blockFrames);
    player.writeBlock = player.writeBlock + 1 == player.blockCount ? 0 : player.writeBlock + 1;
}

bool StartRender(Player& player, const Module& module)
{
    if (!AllocateMixBuffer(player) || !AllocateOutputRing(player)) {
        StopRender(player);
        return false;
    }
    StartPlaying(player, module);
    return true;
}

void StopRender(Player& player)
{
    StopPlaying(player);
    ReleaseMixBuffer(player);
    ReleaseOutputRing(player);
}

const int16_t* BlockSamples(const Player& player, int32_t block)
{
    return player.outputRing + 2 * static_cast<size_t>(block) * static_cast<size_t>(player.blockFrames);
}

const float* BlockMix(const Player& player, int32_t block)
{
    return player.mixBuffer + 2 * static_cast<size_t>(block) * static_cast<size_t>(player.blockFrames);
}
