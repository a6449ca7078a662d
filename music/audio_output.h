// The sound device and the streaming thread: the device format, the single
// looping wave header over the output ring, and the start and stop of
// streaming, each on a record's stream (music/player_record.h). The ring, the
// mix buffer, the block sizes and writeBlock are the block renderer's
// (music/render.h).
#pragma once

#include <cstdint>

#include "music/module.h"
#include "music/player_record.h"
#include "platform/waveout.h"

constexpr uint32_t STREAM_POLL_MS = 5;  // between two looks at the play position
constexpr uint32_t STOP_WAIT_MS = 50;   // between two looks at threadFinished in a stop
constexpr uint32_t LOOP_FOREVER = 0xFFFFFFFFu;

// 16-bit stereo PCM at rate frames per second.
WaveFormat DeviceFormat(int32_t rate);
// Opens the device through the wave mapper; false when it does not open. The
// block sizes are PrepareOutput's (music/render.h).
bool OpenDevice(Player& player, int32_t rate);
// The block the device is playing, from the bytes it has played since the write.
int32_t PlayingBlock(const Player& player, uint64_t bytes);
// Starts playing module, pre-fills every block of the ring on the calling
// thread, starts the device and then the streaming thread. False (nothing
// playing) only when memory for the buffers is exhausted.
bool StartStreaming(Player& player, const Module& module);
// Ends the streaming thread and lets go of the module and the mix buffer; the
// device goes on looping the ring.
void StopStreaming(Player& player);
// Stops any streaming, silences and closes the device, and then releases the
// ring. Harmless without an open device.
void CloseDevice(Player& player);
// The streaming thread's body; its argument is the Player it plays.
uint32_t StreamThread(void* argument);
