// What an input chooses beside its bytes, from a hash of the bytes themselves
// so that a finding replays: the way in, the rate, the mixer's family of
// inner loops and how many blocks are rendered. (A kernel this processor
// lacks is not among the choices: a finding replays on a like processor.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/mixer.h"

inline uint32_t InputChoice(const uint8_t* data, size_t size)
{
    uint32_t h = 2166136261u ^ static_cast<uint32_t>(size);
    for (size_t i = 0; i < size && i < 4096; ++i)
        h = (h ^ data[i]) * 16777619u;
    return h;
}

// One of the families this processor runs, selected for the mix.
inline MixKernel SelectChosenKernel(uint32_t choice)
{
    std::vector<MixKernel> available;
    for (MixKernel kernel : {MixKernel::SCALAR, MixKernel::SSE2, MixKernel::AVX2, MixKernel::AVX512}) {
        if (MixKernelAvailable(kernel))
            available.push_back(kernel);
    }
    const MixKernel chosen = available[(choice >> 16) % available.size()];
    SelectMixKernel(chosen);
    return chosen;
}

// From one block to 256 (at 44100 Hz some 5 s): long enough for loops to
// wrap many times, ramps to end and voices to stop.
inline int32_t ChosenBlocks(uint32_t choice)
{
    constexpr int32_t LENGTHS[] = {1, 4, 16, 64, 256};
    return LENGTHS[(choice >> 20) % (sizeof LENGTHS / sizeof LENGTHS[0])];
}
