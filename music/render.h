// Rendering of output blocks: the sizes fixed from the output rate, the steps
// of a play start, and RenderBlock, which drives the sequencer and the mixer
// into the output ring. No device is needed: the streaming thread and an
// offline render call the very same RenderBlock, each on its own record.
#pragma once

#include <cstdint>

#include "music/module.h"
#include "music/player_record.h"

constexpr int32_t BUFFER_LENGTH_MS = 1000;
constexpr int32_t BLOCK_MS = 20;  // a block is about this long

// What an open of the output does besides the device: the sizes and the ramp
// length for rate, then every voice idle.
void PrepareOutput(Player& player, int32_t rate);

// The steps of every play start: the playback reset (position, speed, global
// volume, BPM, tick countdown, and the module's channel-table entries zeroed
// and linked to their voices; the voices themselves are left as they are),
// the module made the one played, and block 0 next.
void StartPlaying(Player& player, const Module& module);

// Lets go of the module: nothing plays on the record until the next start.
void StopPlaying(Player& player);

// Zero-filled buffers of ringFrames frames; none when memory is exhausted.
bool AllocateMixBuffer(Player& player);
void ReleaseMixBuffer(Player& player);
bool AllocateOutputRing(Player& player);
void ReleaseOutputRing(Player& player);

// Renders block writeBlock of the module played into the output ring and moves
// writeBlock on. Ticks fall on exact frame positions whatever the block edges.
void RenderBlock(Player& player);

// Offline rendering: makes both buffers, then starts playing the module.
// False (nothing played) when memory is exhausted.
bool StartRender(Player& player, const Module& module);
// Lets go of the module and releases both buffers.
void StopRender(Player& player);
// The frames of block b in the output ring, and in the mix buffer.
const int16_t* BlockSamples(const Player& player, int32_t block);
const float* BlockMix(const Player& player, int32_t block);
