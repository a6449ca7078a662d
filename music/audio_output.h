// The sound device and the streaming thread: the device format, the single
// looping wave header over the output ring, the three flags the main thread
// and the streaming thread share, and the start and stop of streaming.
// The ring, the mix buffer, the block sizes, writeBlock and currentModule are
// the block renderer's (music/render.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "music/module.h"
#include "platform/thread.h"
#include "platform/waveout.h"

constexpr uint32_t STREAM_POLL_MS = 5;  // between two looks at the play position
constexpr uint32_t STOP_WAIT_MS = 50;   // between two looks at threadFinished in a stop
constexpr uint32_t LOOP_FOREVER = 0xFFFFFFFFu;

extern WaveOutHandle waveDevice;  // none while closed
extern WaveHeader waveHeader;     // the one header: the whole ring, looping

// Shared by the main thread and the streaming thread; sequentially consistent.
extern std::atomic<uint8_t> stopRequest;     // a stop asks the thread to end
extern std::atomic<uint8_t> renderBusy;      // the thread is inside RenderBlock
extern std::atomic<uint8_t> threadFinished;  // true until the thread starts and once it ends
extern ThreadHandle streamThread;            // none when no thread runs

// 16-bit stereo PCM at rate frames per second.
WaveFormat DeviceFormat(int32_t rate);
// Opens the device through the wave mapper; false when it does not open. The
// block sizes are PrepareOutput's (music/render.h).
bool OpenDevice(int32_t rate);
// The block the device is playing, from the bytes it has played since the write.
int32_t PlayingBlock(uint64_t bytes);
// Makes module current, pre-fills every block of the ring on the calling
// thread, starts the device and then the streaming thread. False (nothing
// playing) only when memory for the buffers is exhausted.
bool StartStreaming(Module& module);
// Ends the streaming thread and lets go of the module and the mix buffer; the
// device goes on looping the ring.
void StopStreaming();
// Stops any streaming, silences and closes the device, and then releases the
// ring. Harmless without an open device.
void CloseDevice();
// The streaming thread's body.
uint32_t StreamThread(void* argument);
