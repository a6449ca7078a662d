// The sound device over winmm: one header that loops without end
// (WHDR_BEGINLOOP | WHDR_ENDLOOP, all 32 loop bits set), no callback, and the
// play position from waveOutGetPosition in bytes. The device counts in 32
// bits, which wraps about every 6.8 hours at 44100 Hz; the position here
// counts on in 64 bits.
#include "platform/win32_audio.h"

#include <mutex>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <mmsystem.h>

#include "platform/byte_count.h"
#include "platform/win32_diagnostics.h"

namespace {

struct Device {
    HWAVEOUT handle = nullptr;
    WAVEHDR header{};
    bool written = false;
    // The position is asked for by the streaming thread and reset by the main
    // thread after that thread has ended; the lock keeps the two apart anyway.
    std::mutex positionLock;
    ByteCount played;
};

Device device;

void ForgetPosition()
{
    std::lock_guard<std::mutex> hold(device.positionLock);
    device.played = ByteCount{};
}

}  // namespace

bool Win32AudioOpen(const AudioFormat& format)
{
    if (device.handle != nullptr) {
        return false;
    }
    WAVEFORMATEX wave{};
    wave.wFormatTag = WAVE_FORMAT_PCM;
    wave.nChannels = format.channels;
    wave.nSamplesPerSec = format.framesPerSecond;
    wave.wBitsPerSample = 16;
    wave.nBlockAlign = static_cast<WORD>(format.channels * 2u);
    wave.nAvgBytesPerSec = format.framesPerSecond * wave.nBlockAlign;
    wave.cbSize = 0;
    HWAVEOUT handle = nullptr;
    const MMRESULT result = waveOutOpen(&handle, WAVE_MAPPER, &wave, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        Diagnose("No sound: waveOutOpen failed (%u)", static_cast<unsigned>(result));
        return false;
    }
    device.handle = handle;
    ForgetPosition();
    return true;
}

void Win32AudioStart(const void* data, uint32_t length)
{
    if (device.handle == nullptr || device.written) {
        return;
    }
    device.header = WAVEHDR{};
    device.header.lpData = static_cast<LPSTR>(const_cast<void*>(data));
    device.header.dwBufferLength = length;
    device.header.dwFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
    device.header.dwLoops = 0xFFFFFFFFu;
    ForgetPosition();
    MMRESULT result = waveOutPrepareHeader(device.handle, &device.header, sizeof device.header);
    if (result != MMSYSERR_NOERROR) {
        Diagnose("No sound: waveOutPrepareHeader failed (%u)", static_cast<unsigned>(result));
        return;
    }
    result = waveOutWrite(device.handle, &device.header, sizeof device.header);
    if (result != MMSYSERR_NOERROR) {
        Diagnose("No sound: waveOutWrite failed (%u)", static_cast<unsigned>(result));
        waveOutUnprepareHeader(device.handle, &device.header, sizeof device.header);
        return;
    }
    device.written = true;
}

uint64_t Win32AudioPosition()
{
    if (device.handle == nullptr) {
        return 0;
    }
    MMTIME time{};
    time.wType = TIME_BYTES;
    const bool answered =
        waveOutGetPosition(device.handle, &time, sizeof time) == MMSYSERR_NOERROR && time.wType == TIME_BYTES;
    std::lock_guard<std::mutex> hold(device.positionLock);
    // Without an answer the position stays where it was.
    return CountOn(device.played, answered ? static_cast<uint32_t>(time.u.cb) : device.played.last);
}

void Win32AudioStop()
{
    if (device.handle == nullptr) {
        return;
    }
    waveOutReset(device.handle);
    if (device.written) {
        const MMRESULT result = waveOutUnprepareHeader(device.handle, &device.header, sizeof device.header);
        if (result != MMSYSERR_NOERROR) {
            Diagnose("Sound: waveOutUnprepareHeader failed (%u)", static_cast<unsigned>(result));
        }
        device.written = false;
    }
    ForgetPosition();
}

void Win32AudioClose()
{
    if (device.handle == nullptr) {
        return;
    }
    Win32AudioStop();
    MMRESULT result = waveOutClose(device.handle);
    if (result == WAVERR_STILLPLAYING) {
        // A buffer the reset did not return yet: once more after another reset.
        waveOutReset(device.handle);
        result = waveOutClose(device.handle);
    }
    if (result != MMSYSERR_NOERROR) {
        // Forgotten anyway: the layer never uses this device again.
        Diagnose("Sound: waveOutClose failed (%u)", static_cast<unsigned>(result));
    }
    device.handle = nullptr;
}
