// Wave-out: one device at a time that plays ONE written buffer in a loop, over
// the backend's sound device. The header bookkeeping is the same for both
// backends; what the device does with the buffer is the backend's.
#include "platform/waveout.h"
#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/waveout_internal.h"

using Op = PlatformOp;

struct WaveDevice {
    WaveFormat format;
    WaveHeader* playing;  // the written header until a reset
};

namespace {

constexpr uint32_t MIN_RATE = 8000;
constexpr uint32_t MAX_RATE = 192000;

WaveDevice theDevice{};
bool deviceOpen = false;

bool IsDevice(WaveOutHandle device)
{
    return deviceOpen && device == &theDevice;
}

// Signed 16-bit PCM, mono or stereo, at a rate a sound card offers.
bool Playable(const WaveFormat& format)
{
    return format.formatTag == WAVE_FORMAT_PCM && (format.channels == 1 || format.channels == 2) &&
           format.bitsPerSample == 16 && format.blockAlign == format.channels * 2 &&
           format.samplesPerSecond >= MIN_RATE && format.samplesPerSecond <= MAX_RATE;
}

bool HeaderFits(const WaveHeader* header, uint32_t headerSize)
{
    return header != nullptr && headerSize >= sizeof(WaveHeader);
}

// Silences the device and hands the written header back, done.
void StopPlaying(WaveDevice* device)
{
    ActiveBackend().StopAudio();
    if (device->playing != nullptr) {
        device->playing->flags = (device->playing->flags & ~WHDR_INQUEUE) | WHDR_DONE;
        device->playing = nullptr;
    }
}

}  // namespace

uint32_t waveOutOpen(WaveOutHandle* device, uint32_t /*deviceId*/, const WaveFormat* format,
                     uintptr_t /*callback*/, uintptr_t /*instance*/, uint32_t /*flags*/)
{
    if (device == nullptr || format == nullptr) {
        return MMSYSERR_ERROR;
    }
    LogCall("waveOutOpen");
    *device = nullptr;
    if (Faulted(Op::WaveOutOpen)) {
        return MMSYSERR_NODRIVER;
    }
    if (!Playable(*format)) {
        return WAVERR_BADFORMAT;
    }
    if (deviceOpen) {
        return MMSYSERR_ERROR;  // one device at a time
    }
    if (!ActiveBackend().OpenAudio(AudioFormat{format->samplesPerSecond, format->channels})) {
        return MMSYSERR_NODRIVER;
    }
    theDevice = WaveDevice{*format, nullptr};
    deviceOpen = true;
    *device = &theDevice;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutPrepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!HeaderFits(header, headerSize)) {
        return MMSYSERR_ERROR;
    }
    header->flags |= WHDR_PREPARED;
    header->flags &= ~WHDR_DONE;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutWrite(WaveOutHandle device, WaveHeader* header, uint32_t headerSize)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    LogCall("waveOutWrite");
    if (!HeaderFits(header, headerSize)) {
        return MMSYSERR_ERROR;
    }
    if ((header->flags & WHDR_PREPARED) == 0) {
        return WAVERR_UNPREPARED;
    }
    // One buffer loops until a reset; a second one would never be reached.
    if (device->playing != nullptr || header->data == nullptr || header->bufferLength == 0 ||
        header->bufferLength % device->format.blockAlign != 0) {
        return MMSYSERR_ERROR;
    }
    header->flags = (header->flags | WHDR_INQUEUE) & ~WHDR_DONE;
    device->playing = header;
    ActiveBackend().StartAudio(header->data, header->bufferLength);
    return MMSYSERR_NOERROR;
}

uint32_t waveOutGetPosition(WaveOutHandle device, MmTime* time, uint32_t timeSize)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (time == nullptr || timeSize < sizeof(MmTime)) {
        return MMSYSERR_ERROR;
    }
    time->type = TIME_BYTES;
    time->bytes = ActiveBackend().AudioPosition();
    return MMSYSERR_NOERROR;
}

uint32_t waveOutUnprepareHeader(WaveOutHandle device, WaveHeader* header, uint32_t headerSize)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    if (!HeaderFits(header, headerSize)) {
        return MMSYSERR_ERROR;
    }
    if ((header->flags & WHDR_INQUEUE) != 0) {
        return WAVERR_STILLPLAYING;  // the device still reads it
    }
    header->flags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

uint32_t waveOutReset(WaveOutHandle device)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    LogCall("waveOutReset");
    StopPlaying(device);
    return MMSYSERR_NOERROR;
}

uint32_t waveOutClose(WaveOutHandle device)
{
    if (!IsDevice(device)) {
        return MMSYSERR_INVALHANDLE;
    }
    LogCall("waveOutClose");
    // A device closed while it still plays is silenced first, so that it never
    // reads a buffer its owner frees after the close.
    if (device->playing != nullptr) {
        StopPlaying(device);
    }
    ActiveBackend().CloseAudio();
    deviceOpen = false;
    theDevice = WaveDevice{};
    return MMSYSERR_NOERROR;
}

void ResetWaveOutState()
{
    deviceOpen = false;
    theDevice = WaveDevice{};
}

const WaveHeader* WrittenWaveHeader()
{
    return deviceOpen ? theDevice.playing : nullptr;
}
