#include "music/render.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "music/mixer.h"
#include "music/sequencer.h"

int32_t mixRate = 44100;
int32_t blockFrames = 884;
int32_t blockCount = 2 * (BUFFER_LENGTH_MS / 20);
int32_t ringFrames = 100 * 884;
int32_t writeBlock = 0;
Module* currentModule = nullptr;
float* mixBuffer = nullptr;
int16_t* outputRing = nullptr;

void SetOutputRate(int32_t rate)
{
    mixRate = rate;
    blockFrames = (rate * 20 / 1000 + 3) & ~3;
    blockCount = 2 * (BUFFER_LENGTH_MS / 20);
    ringFrames = blockCount * blockFrames;
    SetRampFrames(rate);
}

void PrepareOutput(int32_t rate)
{
    SetOutputRate(rate);
    ResetVoices();
}

void ResetPlayback(Module& module)
{
    module.speed = module.defaultSpeed;
    module.globalVolume = module.initialGlobalVolume;
    module.globalVolumeSlide = 0;  // no slide remembered from an earlier play
    module.nextRow = -1;
    module.nextOrder = -1;
    module.row = 0;
    module.order = 0;
    module.tick = 0;
    module.samplesToNextTick = 0;
    SetBpm(module, module.defaultBpm);
    const int32_t channelCount = std::clamp<int32_t>(module.channelCount, 0, MAX_CHANNELS);
    for (int32_t i = 0; i < channelCount; ++i) {
        channelTable[i] = MusicChannel{};
        channelTable[i].voice = &voices[i];
    }
}

bool AllocateMixBuffer()
{
    ReleaseMixBuffer();
    const size_t bytes = (static_cast<size_t>(ringFrames) * 2 * sizeof(float) + 15) & ~size_t{15};
    mixBuffer = static_cast<float*>(std::aligned_alloc(16, bytes));
    if (mixBuffer == nullptr) {
        return false;
    }
    std::memset(mixBuffer, 0, bytes);
    return true;
}

void ReleaseMixBuffer()
{
    std::free(mixBuffer);
    mixBuffer = nullptr;
}

bool AllocateOutputRing()
{
    ReleaseOutputRing();
    outputRing = static_cast<int16_t*>(std::calloc(static_cast<size_t>(ringFrames) * 2, sizeof(int16_t)));
    return outputRing != nullptr;
}

void ReleaseOutputRing()
{
    std::free(outputRing);
    outputRing = nullptr;
}

void RenderBlock()
{
    Module& module = *currentModule;
    const int32_t base = writeBlock * blockFrames;
    float* block = mixBuffer + 2 * static_cast<size_t>(base);
    std::memset(block, 0, static_cast<size_t>(blockFrames) * 2 * sizeof(float));
    int32_t left = module.samplesToNextTick;
    int32_t done = 0;
    while (done < blockFrames) {
        if (left == 0) {
            module.tickFunction(module);
            left = module.samplesPerTick;  // read after the tick: a new BPM sets this tick's length
        }
        const int32_t n = std::min(left, blockFrames - done);
        MixVoices(block + 2 * static_cast<size_t>(done), n);
        done += n;
        left -= n;
    }
    module.samplesToNextTick = left;
    ConvertToPcm16(outputRing + 2 * static_cast<size_t>(base), block, blockFrames);
    writeBlock = writeBlock + 1 == blockCount ? 0 : writeBlock + 1;
}

bool StartRender(Module& module)
{
    ResetPlayback(module);
    if (!AllocateMixBuffer() || !AllocateOutputRing()) {
        StopRender();
        return false;
    }
    currentModule = &module;
    writeBlock = 0;
    return true;
}

void StopRender()
{
    currentModule = nullptr;
    ReleaseMixBuffer();
    ReleaseOutputRing();
}

const int16_t* BlockSamples(int32_t block)
{
    return outputRing + 2 * static_cast<size_t>(block) * static_cast<size_t>(blockFrames);
}
