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
    player.ramp =
        RampForRate(rate, player.module != nullptr ? player.rules.rampFrames : INTRO_RULES.rampFrames);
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
    player.ramp = RampForRate(player.mixRate, player.rules.rampFrames);
    player.writeBlock = 0;
    player.carriedFrames = 0;
}

void StopPlaying(Player& player)
{
    player.module = nullptr;
}

bool AllocateMixBuffer(Player& player)
{
    ReleaseMixBuffer(player);
    const size_t frames = static_cast<size_t>(player.ringFrames) + static_cast<size_t>(player.blockFrames);
    const size_t bytes = (frames * 2 * sizeof(float) + 15) & ~size_t{15};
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

namespace {

// A voice that no channel drives any more (a restart left it behind on the
// partner slot) and that has faded to silence: its targets are 0, the mixer
// has taken them over and its ramp has landed. Nothing can make it heard
// again: a volume change without a note reaches the channel's own voice
// only, and the next restart overwrites the slot whole. So it is freed and
// costs nothing from then on
// (Render.FadedPartnerSlotsAreFreedAndStayFreeThroughVolumeChanges).
bool FadedOut(const MixVoice& voice)
{
    return voice.sample != nullptr && voice.rampFramesLeft == 0 && voice.leftVolume == 0 &&
           voice.rightVolume == 0 && voice.seenLeftVolume == 0 && voice.seenRightVolume == 0 &&
           (voice.currentLeft >> 8) == 0 && (voice.currentRight >> 8) == 0;
}

void FreeFadedPartners(Player& player)
{
    const int32_t channelCount = std::clamp<int32_t>(player.module->channelCount, 0, MAX_CHANNELS);
    for (int32_t c = 0; c < channelCount; ++c) {
        for (MixVoice* voice : {&player.voices[c], &player.voices[c + MAX_CHANNELS]}) {
            if (voice != player.channels[c].voice && FadedOut(*voice)) {
                voice->sample = nullptr;
                voice->position = 0;
                voice->positionFraction = 0;
            }
        }
    }
}

}  // namespace

void RenderBlock(Player& player)
{
    const int32_t blockFrames = player.blockFrames;
    const int32_t base = player.writeBlock * blockFrames;
    float* block = player.mixBuffer + 2 * static_cast<size_t>(base);
    // The frames the last tick of the block before mixed already; after the
    // ring's last block they lie in the spare block.
    int32_t done = player.carriedFrames;
    if (done > 0 && player.writeBlock == 0) {
        std::memcpy(block, player.mixBuffer + 2 * static_cast<size_t>(player.ringFrames),
                    static_cast<size_t>(done) * 2 * sizeof(float));
    }
    std::memset(block + 2 * static_cast<size_t>(done), 0,
                static_cast<size_t>(blockFrames - done) * 2 * sizeof(float));
    // Never below 0: the tick's carried frames are part of its countdown.
    int32_t left = std::max<int32_t>(0, player.position.samplesToNextTick - done);
    while (done < blockFrames) {
        if (left == 0) {
            if (player.tick != nullptr)
                player.tick(player);
            else
                TickModule(player);
            FreeFadedPartners(player);
            left = player.position.samplesPerTick;  // read after the tick: a new BPM sets this tick's length
        }
        // A tick running over the block's end is mixed whole, into the block
        // after (or the spare one), up to its end; ramps still end at the
        // edge, so every sample is what two calls would give.
        const int32_t n = std::min(left, 2 * blockFrames - done);
        float* from = block + 2 * static_cast<size_t>(done);
        if (done + n > blockFrames) {
            std::memset(block + 2 * static_cast<size_t>(blockFrames), 0,
                        static_cast<size_t>(done + n - blockFrames) * 2 * sizeof(float));
        }
        MixVoicesAcross(player.voices, player.ramp, from, n, blockFrames - done);
        done += n;
        left -= n;
    }
    player.carriedFrames = done - blockFrames;
    player.position.samplesToNextTick = left + player.carriedFrames;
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
