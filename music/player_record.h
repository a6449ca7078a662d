// The player's state in one plain record: the output sizes, the voices, the
// channel table, the module played and where it plays, the buffers, the sound
// device with its streaming thread, and the registered file callbacks.
//
// The public interface (music/player.h) works on one record of the program;
// an offline render, the fuzzer and each test own a record of their own.
// While a streaming thread plays, it alone touches the record's playback
// state; the main thread meets it only through the three flags of stream.
#pragma once

#include <atomic>
#include <cstdint>

#include "music/file_callbacks.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/play_rules.h"
#include "platform/thread.h"
#include "platform/waveout.h"

// The sound device and the streaming thread.
struct AudioStream {
    WaveOutHandle device;  // none while closed
    WaveHeader header;     // the one header: the whole ring, looping
    ThreadHandle thread;   // none when no thread runs
    // Shared by the main thread and the streaming thread; sequentially consistent.
    std::atomic<uint8_t> stopRequest{0};     // a stop asks the thread to end
    std::atomic<uint8_t> renderBusy{0};      // the thread is inside RenderBlock
    std::atomic<uint8_t> threadFinished{1};  // true until the thread starts and once it ends
};

struct Player;
// A tick entry: advances the record's song by one tick.
using TickFunction = void (*)(Player& player);

struct Player {
    // Output sizes, fixed from the rate when the output is prepared.
    int32_t mixRate;      // output frames per second
    int32_t blockFrames;  // frames per block, a multiple of 4
    int32_t blockCount;   // blocks in the ring
    int32_t ringFrames;   // blockCount x blockFrames
    VolumeRamp ramp;

    MixVoice voices[VOICE_COUNT];
    MusicChannel channels[MAX_CHANNELS];  // channel i of the module uses entry i
    const Module* module;                 // the module played, or none
    PlayRules rules;                      // how it plays: chosen at play start
    SongPosition position;                // where it plays
    TickFunction tick;                    // none: the sequencer's TickModule; tests put their own

    // (ringFrames + blockFrames) x 2, 16-byte aligned; block b mixes into its
    // own place, and a tick that runs on past the last block's end into the
    // spare block after the ring.
    float* mixBuffer;
    int16_t* outputRing;    // ringFrames x 2, left first; the buffer the device loops
    int32_t writeBlock;     // the next block to render, 0..blockCount-1
    int32_t carriedFrames;  // frames of block writeBlock mixed already, by the tick that ran over its start

    AudioStream stream;
    FileCallbacks files;  // the registered set: all five, or none
};

// The program's one record, behind the public interface.
Player& ProgramPlayer();
