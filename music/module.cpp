#include "music/module.h"

#include <cstdlib>

Instrument EmptyInstrument = {};
Sample EmptySample = {};

Module* CreateModule()
{
    return static_cast<Module*>(std::calloc(1, sizeof(Module)));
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
                    std::free(sample);
                }
            }
        }
        std::free(module->instruments);
    }
    if (module->patterns != nullptr) {
        for (int32_t p = 0; p < module->patternCount; ++p) {
            std::free(module->patterns[p].cells);
        }
        std::free(module->patterns);
    }
    std::free(module);
}
