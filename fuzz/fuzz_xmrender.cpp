// libFuzzer target: arbitrary bytes as the module file xmrender reads, through
// xmrender's own file callbacks: as a regular file read where it lies (an
// in-memory file behind a path, so stdio's seeks past the end are met), or as
// a stream read whole first (as from a pipe); a module that loads is rendered
// at one of the rates xmrender takes, 8000 to 192000 Hz, with one of the
// mixer's families of inner loops, for 1 to 256 blocks, as the input chooses.
// Inputs may be larger than libFuzzer's default 1 MiB (fuzz/run sets
// -max_len): only sample data makes a module that large.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_choice.h"
#include "music/module.h"
#include "music/render.h"
#include "music/xm_loader.h"
#include "tools/xmrender/input_file.h"

namespace {

constexpr int32_t RATES[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 192000};
constexpr size_t RATE_COUNT = sizeof(RATES) / sizeof(RATES[0]);

// One record per rate, its buffers made once.
Player players[RATE_COUNT];

int memoryFile = -1;  // the input behind a path
std::string memoryPath;
void* streamHandle = nullptr;  // the input read whole, handed out by the open below

void CheckBlockFinite(const Player& player, int32_t block)
{
    const float* values = BlockMix(player, block);
    for (int32_t i = 0; i < 2 * player.blockFrames; ++i) {
        if (!std::isfinite(values[i]))
            std::abort();
    }
}

bool PutInMemoryFile(const uint8_t* data, size_t size)
{
    if (ftruncate(memoryFile, 0) != 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(memoryFile, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (size_t r = 0; r < RATE_COUNT; ++r) {
        PrepareOutput(players[r], RATES[r]);
        if (!AllocateMixBuffer(players[r]) || !AllocateOutputRing(players[r]))
            std::abort();
    }
    memoryFile = memfd_create("fuzz input", 0);
    if (memoryFile < 0)
        std::abort();
    memoryPath = "/proc/self/fd/" + std::to_string(memoryFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > INT32_MAX)
        return 0;
    const uint32_t choice = InputChoice(data, size);
    Player& player = players[choice % RATE_COUNT];
    FileCallbacks files = InputFileCallbacks();
    Module* module = nullptr;
    if ((choice >> 8) & 1) {
        if (!PutInMemoryFile(data, size))
            std::abort();
        module = LoadXmModule(files, memoryPath.c_str(), nullptr);
    } else {
        std::FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
        if (size == 0 || stream == nullptr)
            return 0;  // fmemopen takes no empty buffer
        streamHandle = InputFromStream(stream, false, true);
        files.open = [](const char*) { return streamHandle; };
        module = LoadXmModule(files, "fuzz input", nullptr);
    }
    if (module != nullptr) {
        PrepareOutput(player, player.mixRate);
        SelectChosenKernel(choice);
        StartPlaying(player, *module);
        const int32_t blocks = ChosenBlocks(choice);
        for (int32_t b = 0; b < blocks; ++b) {
            const int32_t block = player.writeBlock;
            RenderBlock(player);
            CheckBlockFinite(player, block);
        }
        StopPlaying(player);
        ReleaseModule(module);
    }
    return 0;
}
