#pragma once
// Wave-out: one PCM device that plays ONE written buffer in a loop until reset.
#include <cstdint>

struct WaveDevice;
using WaveOutHandle = WaveDevice*;

constexpr uint32_t WAVE_MAPPER = 0xFFFFFFFFu;
constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint32_t CALLBACK_NULL = 0;
constexpr uint32_t MMSYSERR_NOERROR = 0;
constexpr uint32_t MMSYSERR_ERROR = 1;
constexpr uint32_t MMSYSERR_INVALHANDLE = 5;
constexpr uint32_t MMSYSERR_NODRIVER = 6;
constexpr uint32_t WAVERR_BADFORMAT = 32;
constexpr uint32_t WAVERR_STILLPLAYING = 33;  // the header is still in the device
constexpr uint32_t WAVERR_UNPREPARED = 34;

constexpr uint32_t WHDR_DONE = 0x1;
constexpr uint32_t WHDR_PREPARED = 0x2;
constexpr uint32_t WHDR_BEGINLOOP = 0x4;
constexpr uint32_t WHDR_ENDLOOP = 0x8;
constexpr uint32_t WHDR_INQUEUE = 0x10;

constexpr uint32_t TIME_BYTES = 0x4;

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

struct WaveHeader {
    void* data;
    uint32_t bufferLength;  // bytes
    uint32_t bytesRecorded;
    uintptr_t user;
    uint32_t flags;
    uint32_t loops;
};

// The play position. bytes counts every byte played since the write, across the
// loop repetitions, in 64 bits so that it never wraps.
struct MmTime {
    uint32_t type;
    uint64_t bytes;
};

uint32_t waveOutOpen(WaveOutHandle* device, uint32_t deviceId, const WaveFormat* format, uintptr_t callback,
                     uintptr_t instance, uint32_t flags);
uint32_t waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
// Starts the device on the buffer at once; it plays the buffer again and again.
uint32_t waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
uint32_t waveOutGetPosition(WaveOutHandle device, MmTime* time, uint32_t timeSize);
uint32_t waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize);
// Stops playing and lets go of the buffer; the position returns to 0.
uint32_t waveOutReset(WaveOutHandle device);
uint32_t waveOutClose(WaveOutHandle device);
