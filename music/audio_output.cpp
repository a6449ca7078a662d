#include "music/audio_output.h"

#include <thread>

#include "music/render.h"

static_assert(std::atomic<uint8_t>::is_always_lock_free, "the flags are plain atomic bytes");

namespace {

constexpr uint32_t FRAME_BYTES = 4;  // left and right, 16 bits each

}  // namespace

WaveFormat DeviceFormat(int32_t rate)
{
    WaveFormat format{};
    format.formatTag = WAVE_FORMAT_PCM;
    format.channels = 2;
    format.samplesPerSecond = static_cast<uint32_t>(rate);
    format.averageBytesPerSecond = static_cast<uint32_t>(rate) * FRAME_BYTES;
    format.blockAlign = FRAME_BYTES;
    format.bitsPerSample = 16;
    format.extraSize = 0;
    return format;
}

bool OpenDevice(Player& player, int32_t rate)
{
    const WaveFormat format = DeviceFormat(rate);
    WaveOutHandle device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        player.stream.device = nullptr;
        return false;
    }
    player.stream.device = device;
    return true;
}

int32_t PlayingBlock(const Player& player, uint64_t bytes)
{
    // The position counts in 64 bits, so it never wraps inside a run.
    const uint64_t frame = (bytes / FRAME_BYTES) % static_cast<uint64_t>(player.ringFrames);
    return static_cast<int32_t>(frame / static_cast<uint64_t>(player.blockFrames));
}

uint32_t StreamThread(void* argument)
{
    Player& player = *static_cast<Player*>(argument);
    AudioStream& stream = player.stream;
    // Cleared before the first look at stopRequest: a stop that comes while the
    // thread starts either finds it running or makes it end without rendering.
    stream.threadFinished = 0;
    if (stream.stopRequest == 0) {
        // A failed position query leaves the last answer, so nothing is rendered
        // ahead of the device.
        MmTime time{TIME_BYTES, 0};
        for (;;) {
            waveOutGetPosition(stream.device, &time, sizeof time);
            const int32_t playing = PlayingBlock(player, time.bytes);
            while (player.writeBlock != playing) {
                stream.renderBusy = 1;
                RenderBlock(player);
                stream.renderBusy = 0;
            }
            Sleep(STREAM_POLL_MS);
            if (stream.stopRequest != 0) {
                break;
            }
        }
    }
    stream.threadFinished = 1;
    return 0;
}

bool StartStreaming(Player& player, const Module& module)
{
    AudioStream& stream = player.stream;
    // A ring from an earlier start is still being looped: silence the device
    // before that ring goes.
    if (player.outputRing != nullptr) {
        waveOutReset(stream.device);
    }
    if (!StartRender(player, module)) {
        return false;
    }
    stream.header = WaveHeader{};
    stream.header.data = player.outputRing;
    stream.header.bufferLength = static_cast<uint32_t>(player.ringFrames) * FRAME_BYTES;
    stream.header.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    stream.header.loops = LOOP_FOREVER;
    waveOutPrepareHeader(stream.device, &stream.header, sizeof stream.header);

    do {
        RenderBlock(player);
    } while (player.writeBlock != 0);

    waveOutWrite(stream.device, &stream.header, sizeof stream.header);
    stream.stopRequest = 0;
    stream.thread = CreateThread(nullptr, 0, StreamThread, &player, 0, nullptr);
    if (stream.thread != nullptr) {
        SetThreadPriority(stream.thread, THREAD_PRIORITY_TIME_CRITICAL);
    }
    return true;
}

void StopStreaming(Player& player)
{
    AudioStream& stream = player.stream;
    stream.stopRequest = 1;
    while (stream.renderBusy != 0) {
        std::this_thread::yield();
    }
    if (stream.thread != nullptr) {
        while (stream.threadFinished == 0) {
            Sleep(STOP_WAIT_MS);
        }
        // Joins: the thread may have been stopped before it ran at all, and must
        // be gone before a new start clears stopRequest again.
        CloseThread(stream.thread);
        stream.thread = nullptr;
    }
    ReleaseMixBuffer(player);
    // The device still plays the ring and may refuse; the header is ours again.
    waveOutUnprepareHeader(stream.device, &stream.header, sizeof stream.header);
    stream.header.flags &= ~WHDR_PREPARED;
    StopPlaying(player);
}

void CloseDevice(Player& player)
{
    // The thread must not poll a closed device nor render into buffers that the
    // next open resizes.
    if (player.module != nullptr || player.stream.thread != nullptr) {
        StopStreaming(player);
    }
    waveOutReset(player.stream.device);
    waveOutClose(player.stream.device);
    player.stream.device = nullptr;
    // The device has let go of the ring.
    ReleaseOutputRing(player);
}
