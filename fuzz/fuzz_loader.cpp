// libFuzzer target: arbitrary bytes as a module file, read by the loader
// through the registered file callbacks; a module that loads is reset and
// rendered for a few blocks, exactly as a play start would, without a device.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "tests/music/memory_files.h"

namespace {

// Blocks rendered per loaded input: at 44100 Hz about a third of a second,
// some 16 ticks at 125 BPM; enough to pass rows, effects and loop ends.
constexpr int32_t RENDER_BLOCKS = 16;

// A NaN or an infinity in the mix would reach the device as noise or clip:
// a fault as real as a crash.
void CheckBlockFinite(int32_t block)
{
    const float* values = mixBuffer + 2 * static_cast<size_t>(block) * static_cast<size_t>(blockFrames);
    for (int32_t i = 0; i < 2 * blockFrames; ++i) {
        if (!std::isfinite(values[i]))
            std::abort();
    }
}

}  // namespace

// The mix buffer and the output ring are made once: fresh ones for every
// input would spend most of the time on first-touch page faults.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PrepareOutput(44100);
    if (!AllocateMixBuffer() || !AllocateOutputRing())
        std::abort();
    return 0;
}

// The input is read as one in-memory file, clamped like the program's resource
// streams: reads stop at its end, seeks stay inside it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX)
        return 0;
    memoryfiles::Files()["fuzz input"].assign(data, data + size);
    memoryfiles::Register();

    Module* module = LoadXmModule("fuzz input", nullptr);
    if (module != nullptr) {
        // What a play start does, without the device: every voice idle (none may
        // still refer to the last input's samples), the playback reset, block 0.
        PrepareOutput(44100);
        ResetPlayback(*module);
        currentModule = module;
        writeBlock = 0;
        for (int32_t b = 0; b < RENDER_BLOCKS; ++b) {
            const int32_t block = writeBlock;
            RenderBlock();
            CheckBlockFinite(block);
        }
        currentModule = nullptr;
        PrepareOutput(44100);
        ReleaseModule(module);
    }
    return 0;
}
