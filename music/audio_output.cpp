#include "music/audio_output.h"

#include <thread>

#include "music/render.h"

WaveOutHandle waveDevice = nullptr;
WaveHeader waveHeader = {};
std::atomic<uint8_t> stopRequest{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadFinished{1};
ThreadHandle streamThread = nullptr;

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

bool OpenDevice(int32_t rate)
{
    const WaveFormat format = DeviceFormat(rate);
    WaveOutHandle device = nullptr;
    if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        waveDevice = nullptr;
        return false;
    }
    waveDevice = device;
    return true;
}

int32_t PlayingBlock(uint64_t bytes)
{
    // The position counts in 64 bits, so it never wraps inside a run.
    const uint64_t frame = (bytes / FRAME_BYTES) % static_cast<uint64_t>(ringFrames);
    return static_cast<int32_t>(frame / static_cast<uint64_t>(blockFrames));
}

uint32_t StreamThread(void* /*argument*/)
{
    // Cleared before the first look at stopRequest: a stop that comes while the
    // thread starts either finds it running or makes it end without rendering.
    threadFinished = 0;
    if (stopRequest == 0) {
        // A failed position query leaves the last answer, so nothing is rendered
        // ahead of the device.
        MmTime time{TIME_BYTES, 0};
        for (;;) {
            waveOutGetPosition(waveDevice, &time, sizeof time);
            const int32_t playing = PlayingBlock(time.bytes);
            while (writeBlock != playing) {
                renderBusy = 1;
                RenderBlock();
                renderBusy = 0;
            }
            Sleep(STREAM_POLL_MS);
            if (stopRequest != 0) {
                break;
            }
        }
    }
    threadFinished = 1;
    return 0;
}

bool StartStreaming(Module& module)
{
    // A ring from an earlier start is still being looped: silence the device
    // before that ring goes.
    if (outputRing != nullptr) {
        waveOutReset(waveDevice);
    }
    currentModule = &module;
    if (!AllocateOutputRing() || !AllocateMixBuffer()) {
        ReleaseMixBuffer();
        ReleaseOutputRing();
        currentModule = nullptr;
        return false;
    }
    waveHeader = WaveHeader{};
    waveHeader.data = outputRing;
    waveHeader.bufferLength = static_cast<uint32_t>(ringFrames) * FRAME_BYTES;
    waveHeader.flags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    waveHeader.loops = LOOP_FOREVER;
    waveOutPrepareHeader(waveDevice, &waveHeader, sizeof waveHeader);

    writeBlock = 0;
    do {
        RenderBlock();
    } while (writeBlock != 0);

    waveOutWrite(waveDevice, &waveHeader, sizeof waveHeader);
    stopRequest = 0;
    streamThread = CreateThread(nullptr, 0, StreamThread, nullptr, 0, nullptr);
    if (streamThread != nullptr) {
        SetThreadPriority(streamThread, THREAD_PRIORITY_TIME_CRITICAL);
    }
    return true;
}

void StopStreaming()
{
    stopRequest = 1;
    while (renderBusy != 0) {
        std::this_thread::yield();
    }
    if (streamThread != nullptr) {
        while (threadFinished == 0) {
            Sleep(STOP_WAIT_MS);
        }
        // Joins: the thread may have been stopped before it ran at all, and must
        // be gone before a new start clears stopRequest again.
        CloseThread(streamThread);
        streamThread = nullptr;
    }
    ReleaseMixBuffer();
    // The device still plays the ring and may refuse; the header is ours again.
    waveOutUnprepareHeader(waveDevice, &waveHeader, sizeof waveHeader);
    waveHeader.flags &= ~WHDR_PREPARED;
    currentModule = nullptr;
}

void CloseDevice()
{
    // The thread must not poll a closed device nor render into buffers that the
    // next open resizes.
    if (currentModule != nullptr || streamThread != nullptr) {
        StopStreaming();
    }
    waveOutReset(waveDevice);
    waveOutClose(waveDevice);
    waveDevice = nullptr;
    // The device has let go of the ring.
    ReleaseOutputRing();
}
