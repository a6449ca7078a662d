// libFuzzer target: arbitrary bytes as a module file, read by the loader
// through in-memory file callbacks; a module that loads is started and
// rendered for a few blocks, exactly as a play start would, without a device:
// in the intro's profile, then in the complete one, whose walk to the song's
// end is taken too; with the mixer's family of inner loops and the number of
// blocks (1 to 256) that the input chooses.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_choice.h"
#include "music/module.h"
#include "music/render.h"
#include "music/song_length.h"
#include "music/xm_loader.h"
#include "tests/music/memory_files.h"

namespace {

// The walk to the song's end stops here: some 10 s of ticks, without mixing.
constexpr int64_t SONG_FRAME_LIMIT = 44100 * 10;

// The fuzzer's own record, reused for every input.
Player player{};

// A NaN or an infinity in the mix would reach the device as noise or clip:
// a fault as real as a crash.
void CheckBlockFinite(int32_t block)
{
    const float* values = BlockMix(player, block);
    for (int32_t i = 0; i < 2 * player.blockFrames; ++i) {
        if (!std::isfinite(values[i]))
            std::abort();
    }
}

}  // namespace

// The mix buffer and the output ring are made once: fresh ones for every
// input would spend most of the time on first-touch page faults.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    PrepareOutput(player, 44100);
    if (!AllocateMixBuffer(player) || !AllocateOutputRing(player))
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

    Module* module = LoadXmModule(memoryfiles::Callbacks(), "fuzz input", nullptr);
    if (module != nullptr) {
        const uint32_t choice = InputChoice(data, size);
        SelectChosenKernel(choice);
        const int32_t blocks = ChosenBlocks(choice);
        // Both profiles; the complete one also walked to the song's end.
        for (const uint8_t profile : {PROFILE_INTRO, PROFILE_COMPLETE}) {
            ApplyProfile(*module, profile);
            if (profile == PROFILE_COMPLETE)
                (void)SongFrames(player, *module, SONG_FRAME_LIMIT);
            // Every voice idle first: none may still refer to the last input's samples.
            PrepareOutput(player, 44100);
            StartPlaying(player, *module);
            for (int32_t b = 0; b < blocks; ++b) {
                const int32_t block = player.writeBlock;
                RenderBlock(player);
                CheckBlockFinite(block);
            }
            StopPlaying(player);
        }
        ReleaseModule(module);
    }
    return 0;
}
