/*
 * Allocates module records from the C heap and later frees the whole tree they form. Pattern cells
 * may instead point at shared zero blocks, kept in one list behind a mutex, so the release path
 * asks IsEmptyCells before it frees any cells. Module allocations add to a running byte total that
 * freeing does not lower and that leaves out the shared blocks.
 */
#include "music/module.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

Instrument EmptyInstrument = {};
Sample EmptySample = {};

namespace {
std::atomic<uint64_t> bytesAllocated{0};

// Every block ever handed out stays: modules still loaded point into them.
struct EmptyBlocks {
    std::mutex lock;
    std::vector<NoteCell*> blocks;
    // Starts at 0, so the first valid request must allocate and back() never meets an empty list.
    uint64_t largest = 0;  // cells in the last block
};

// Never destroyed: a module freed during the program's exit still asks.
EmptyBlocks& SharedEmptyBlocks()
{
    static EmptyBlocks* shared = new EmptyBlocks;
    return *shared;
}
}  // namespace

NoteCell* EmptyCellsFor(uint64_t count)
{
    constexpr uint64_t MOST = uint64_t{MAX_PATTERN_ROWS} * MAX_CHANNELS;
    if (count == 0 || count > MOST) {
        return nullptr;
    }
    EmptyBlocks& shared = SharedEmptyBlocks();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (count > shared.largest) {
        // With 2048 cells held, a request for 2560 makes a block of 4096, which then also serves
        // one for 3000.
        const uint64_t cells = std::min(MOST, std::max(count, 2 * shared.largest));
        auto* block = static_cast<NoteCell*>(std::calloc(static_cast<size_t>(cells), sizeof(NoteCell)));
        // Failure leaves the list and largest as they were, so smaller requests still succeed.
        if (block == nullptr) {
            return nullptr;
        }
        shared.blocks.push_back(block);
        shared.largest = cells;
    }
    return shared.blocks.back();
}

bool IsEmptyCells(const NoteCell* cells)
{
    EmptyBlocks& shared = SharedEmptyBlocks();
    std::lock_guard<std::mutex> hold(shared.lock);
    // Older blocks must match too: modules loaded before the last growth still point at them.
    for (const NoteCell* block : shared.blocks) {
        if (cells == block) {
            return true;
        }
    }
    return false;
}

void* AllocateModuleMemory(uint64_t count, uint64_t size)
{
    // Dividing keeps the test itself from overflowing; past it, count * size fits size_t.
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
            // The second bound keeps s inside the samples array when sampleCount is larger.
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
            // Null cells match no block and reach free, which ignores them.
            if (!IsEmptyCells(module->patterns[p].cells)) {
                std::free(module->patterns[p].cells);
            }
        }
        std::free(module->patterns);
    }
    std::free(module);
}
