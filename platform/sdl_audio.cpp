// The real sound device. SDL's audio thread calls FillFromLoop for 1024 frames
// at a time and gets them from the one looping buffer. The buffer is written
// by the music renderer about two seconds before the device reaches it again;
// the play position orders the two: the renderer's position query is a
// read-modify-write with acquire and release, and the callback starts with an
// acquire load of it and ends with a read-modify-write, so every write to the
// buffer made before a query is visible to the callback that reads it later,
// and every read of the callback is done before the renderer, having seen the
// position pass, writes the same bytes again.
#include "platform/sdl_audio.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <SDL.h>

namespace {

constexpr Uint16 CALLBACK_FRAMES = 1024;

struct LoopingBuffer {
    // Changed only under the device's lock, which SDL holds around the callback.
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint32_t offset = 0;  // where the callback reads next
    std::atomic<uint64_t> played{0};
};

SDL_AudioDeviceID device = 0;
LoopingBuffer loop;

void SDLCALL FillFromLoop(void* /*user*/, Uint8* stream, int length)
{
    loop.played.load(std::memory_order_acquire);
    const uint32_t wanted = static_cast<uint32_t>(length);
    if (loop.data == nullptr) {
        std::memset(stream, 0, wanted);  // signed 16-bit silence
        return;
    }
    uint32_t done = 0;
    while (done < wanted) {
        const uint32_t run = std::min(wanted - done, loop.length - loop.offset);
        std::memcpy(stream + done, loop.data + loop.offset, run);
        done += run;
        loop.offset += run;
        if (loop.offset == loop.length) {
            loop.offset = 0;
        }
    }
    loop.played.fetch_add(wanted, std::memory_order_acq_rel);
}

// The buffer the callback reads from its first byte (none: silence), with the
// position back at 0.
void SetLoop(const uint8_t* data, uint32_t length)
{
    SDL_LockAudioDevice(device);
    loop.data = data;
    loop.length = length;
    loop.offset = 0;
    loop.played.store(0, std::memory_order_release);
    SDL_UnlockAudioDevice(device);
}

}  // namespace

bool SdlAudioOpen(const AudioFormat& format)
{
    // Audio apart from video: a sound system that fails leaves the display be.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "No sound: %s\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(format.framesPerSecond);
    wanted.format = AUDIO_S16LSB;
    wanted.channels = static_cast<Uint8>(format.channels);
    wanted.samples = CALLBACK_FRAMES;
    wanted.callback = FillFromLoop;
    SDL_AudioSpec obtained{};
    // No changes allowed: SDL converts to whatever the hardware takes.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device == 0) {
        std::fprintf(stderr, "No sound: %s\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;  // paused until a buffer is written
}

void SdlAudioStart(const uint8_t* data, uint32_t length)
{
    if (device == 0) {
        return;
    }
    SetLoop(data, length);
    SDL_PauseAudioDevice(device, 0);
}

uint64_t SdlAudioPosition()
{
    return loop.played.fetch_add(0, std::memory_order_acq_rel);
}

void SdlAudioStop()
{
    if (device == 0) {
        return;
    }
    SDL_PauseAudioDevice(device, 1);
    SetLoop(nullptr, 0);
}

void SdlAudioClose()
{
    if (device == 0) {
        return;
    }
    SDL_CloseAudioDevice(device);
    device = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
