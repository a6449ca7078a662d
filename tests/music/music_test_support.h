// Loading writer-built modules through in-memory files, for the music tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "memory_files.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "xm_writer.h"

namespace musictest {

struct ModuleRelease {
    void operator()(Module* module) const { ReleaseModule(module); }
};
using ModulePtr = std::unique_ptr<Module, ModuleRelease>;

inline ModulePtr LoadBytes(const std::vector<uint8_t>& bytes, LoadFailure* failure = nullptr,
                           SampleDataHook hook = nullptr)
{
    memoryfiles::Files()["test.xm"] = bytes;
    return ModulePtr(LoadXmModule(memoryfiles::Callbacks(), "test.xm", hook, failure));
}

inline ModulePtr Load(const xmwriter::Module& module, LoadFailure* failure = nullptr)
{
    return LoadBytes(xmwriter::Write(module), failure);
}

// The first `frames` stereo frames of an offline render of module at rate, on
// a record of its own, as xmrender renders them; blocks of blockFrames frames
// where given, else the rate's own. Empty when memory is exhausted.
inline std::vector<int16_t> RenderPcm(const Module& module, int32_t rate, size_t frames,
                                      int32_t blockFrames = 0)
{
    std::vector<int16_t> pcm;
    Player player{};
    PrepareOutput(player, rate);
    if (blockFrames > 0) {
        player.blockFrames = blockFrames;
        player.ringFrames = player.blockCount * blockFrames;
    }
    if (!StartRender(player, module))
        return pcm;
    const size_t wanted = 2 * frames;
    while (pcm.size() < wanted) {
        const int32_t block = player.writeBlock;
        RenderBlock(player);
        const int16_t* samples = BlockSamples(player, block);
        const size_t n = std::min(2 * static_cast<size_t>(player.blockFrames), wanted - pcm.size());
        pcm.insert(pcm.end(), samples, samples + n);
    }
    StopRender(player);
    return pcm;
}

using xmwriter::SineCycle;

// A constant 16-bit sample looped forward.
inline xmwriter::Sample ConstantSample(int samples, int16_t value)
{
    xmwriter::Sample sample;
    sample.sixteenBit = true;
    sample.values.assign(static_cast<size_t>(samples), value);
    sample.loopBits = 1;
    sample.loopLength = static_cast<uint32_t>(samples);
    return sample;
}

}  // namespace musictest
