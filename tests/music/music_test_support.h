// Loading writer-built modules through in-memory files, for the music tests.
#pragma once

#include <cmath>
#include <memory>
#include <vector>

#include "memory_files.h"
#include "music/module.h"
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
    memoryfiles::Register();
    return ModulePtr(LoadXmModule("test.xm", hook, failure));
}

inline ModulePtr Load(const xmwriter::Module& module, LoadFailure* failure = nullptr)
{
    return LoadBytes(xmwriter::Write(module), failure);
}

// One cycle of a sine of the given length, 16-bit, looped forward.
inline xmwriter::Sample SineCycle(int samples, double amplitude = 16000.0)
{
    xmwriter::Sample sample;
    sample.sixteenBit = true;
    for (int k = 0; k < samples; ++k) {
        sample.values.push_back(
            static_cast<int16_t>(std::lround(amplitude * std::sin(2.0 * M_PI * k / samples))));
    }
    sample.loopBits = 1;
    sample.loopStart = 0;
    sample.loopLength = static_cast<uint32_t>(samples);
    return sample;
}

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
