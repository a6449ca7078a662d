// The sound device of the page. The worklet (web/vantorel-audio.js) reads the
// control block below from the shared memory at every block of 128 frames:
// the buffer's address and length, a start count that sends it back to the
// buffer's first byte, and the bytes played, which it adds to after copying
// the block. Every access on both sides is an atomic one, so the ordering is
// the SDL device's: the renderer's position query reads the count that the
// worklet wrote after its reads, and a buffer written before a query is seen
// by the blocks that follow it.
#include "platform/web_audio.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/byte_count.h"

extern "C" {
// The page's side (web_backend.js): hands the control block to the worklet;
// false when the page has no sound or plays at another rate.
int vantorel_web_open_audio(void* block, uint32_t framesPerSecond, uint32_t channels);
void vantorel_web_close_audio();
}

namespace {

// Read by the worklet as 32-bit words in this order.
struct ControlBlock {
    std::atomic<uint32_t> data{0};  // the buffer's address; 0: silence
    std::atomic<uint32_t> length{0};
    std::atomic<uint32_t> starts{0};
    std::atomic<uint32_t> played{0};  // bytes, wrapping at 32 bits
};
static_assert(sizeof(ControlBlock) == 16, "the worklet reads four words");

ControlBlock block;
bool deviceOpen = false;
std::mutex positionLock;
ByteCount played;

void SetLoop(const uint8_t* data, uint32_t length)
{
    std::lock_guard<std::mutex> hold(positionLock);
    // Silence first, so that no block reads the new length with the old buffer.
    block.data.store(0);
    block.length.store(length);
    block.played.store(0);
    block.starts.fetch_add(1);
    block.data.store(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data)));
    played = ByteCount{};
}

}  // namespace

bool WebAudioOpen(const AudioFormat& format)
{
    if (deviceOpen) {
        return false;
    }
    if (vantorel_web_open_audio(&block, format.framesPerSecond, format.channels) == 0) {
        std::fprintf(stderr, "No sound: the page plays none at %u Hz\n", format.framesPerSecond);
        return false;
    }
    deviceOpen = true;
    SetLoop(nullptr, 0);
    return true;
}

void WebAudioStart(const uint8_t* data, uint32_t length)
{
    if (deviceOpen) {
        SetLoop(data, length);
    }
}

uint64_t WebAudioPosition()
{
    std::lock_guard<std::mutex> hold(positionLock);
    return CountOn(played, block.played.load());
}

void WebAudioStop()
{
    if (deviceOpen) {
        SetLoop(nullptr, 0);
    }
}

void WebAudioClose()
{
    if (!deviceOpen) {
        return;
    }
    WebAudioStop();
    vantorel_web_close_audio();
    deviceOpen = false;
}
