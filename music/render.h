// Rendering of output blocks: the block sizes fixed from the output rate, the
// playback reset, and RenderBlock, which drives the sequencer and the mixer
// into the output ring. No device is needed: the streaming thread and an
// offline render call the very same RenderBlock.
#pragma once

#include <cstdint>

#include "music/module.h"

constexpr int32_t BUFFER_LENGTH_MS = 1000;

extern int32_t mixRate;        // output frames per second
extern int32_t blockFrames;    // frames per block, a multiple of 4
extern int32_t blockCount;     // blocks in the ring
extern int32_t ringFrames;     // blockCount x blockFrames
extern int32_t writeBlock;     // the next block to render, 0..blockCount-1
extern Module* currentModule;  // the module being rendered, or none
// ringFrames x 2 floats, 16-byte aligned; block b mixes into its own place.
extern float* mixBuffer;
// ringFrames x 2 signed 16-bit values, left first; the buffer the device loops.
extern int16_t* outputRing;

// Fixes mixRate, blockFrames, blockCount, ringFrames and the ramp length.
void SetOutputRate(int32_t rate);
// What an open of the output does besides the device: the sizes, then every
// voice idle.
void PrepareOutput(int32_t rate);

// The playback reset of a play start: position, speed, global volume, BPM,
// tick countdown, and the module's channel-table entries zeroed and linked
// to their voices. The voices themselves are left as they are.
void ResetPlayback(Module& module);

// Zero-filled buffers of ringFrames frames; none when memory is exhausted.
bool AllocateMixBuffer();
void ReleaseMixBuffer();
bool AllocateOutputRing();
void ReleaseOutputRing();

// Renders block writeBlock of currentModule into the output ring and moves
// writeBlock on. Ticks fall on exact frame positions whatever the block edges.
void RenderBlock();

// Offline rendering: resets the module's playback, makes it current, makes
// both buffers and starts at block 0. False when memory is exhausted.
bool StartRender(Module& module);
// Lets go of the module and releases both buffers.
void StopRender();
// The frames of block b in the output ring.
const int16_t* BlockSamples(int32_t block);
