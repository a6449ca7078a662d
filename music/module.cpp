#include "music/module.h"

#include <atomic>
#include <cstdlib>

Instrument EmptyInstrument = {};
Sample EmptySample = {};
NoteCell EmptyCells[MAX_PATTERN_ROWS * MAX_CHANNELS] = {};

namespace {
std::atomic<uint64_t> bytesAllocated{0};
}

void* AllocateModuleMemory(uint64_t count, uint64_t size)
{
    if (count == 0 || size == 0 || count > SIZE_MAX / size) {
        return nullptr;
    }
    void* memory = std::calloc(static_cast<size_t>(count), static_cast<size_t>(size));
    if (memory != nullptr) {
        bytesAllocated.fetch_add(count * size, std::memory_order_relaxed);
    }
    return memory;
}

uint64_t ModuleBytesAllocated()
{
    return bytesAllocated.load(std::memory_order_relaxed);
}

Module* CreateModule()
{
    return static_cast<Module*>(AllocateModuleMemory(1, sizeof(Module)));
}

void ApplyProfile(Module& module, uint8_t profile)
{
    module.profile = profile;
}

void ReleaseModule(Module* module)
{
    if (module == nullptr) {
        return;
    }
    if (module->instruments != nullptr) {
        for (int32_t i = 0; i < module->instrumentCount; ++i) {
            Instrument& instrument = module->instruments[i];
            for (int32_t s = 0; s < instrument.sampleCount && s < MAX_SAMPLES; ++s) {
                Sample* sample = instrument.samples[s];
                if (sample != nullptr && sample != &EmptySample) {
                    std::free(sample->data);
                    std::free(sample->unrolled);
                    std::free(sample);
                }
            }
        }
        std::free(module->instruments);
    }
    if (module->patterns != nullptr) {
        for (int32_t p = 0; p < module->patternCount; ++p) {
            if (module->patterns[p].cells != EmptyCells) {
                std::free(module->patterns[p].cells);
            }
        }
        std::free(module->patterns);
    }
    std::free(module);
}
