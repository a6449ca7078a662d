// Module records: the loaded song, its patterns, instruments and samples; the
// position at which a song plays; and the per-track playback state the
// sequencer keeps for each channel.
#pragma once

#include <cstdint>

struct MixVoice;

constexpr uint8_t KEY_OFF = 255;
constexpr int32_t NOTE_COUNT = 96;
constexpr int32_t MAX_CHANNELS = 32;
constexpr int32_t MAX_SAMPLES = 16;
constexpr int32_t ENVELOPE_POINTS = 20;
constexpr int32_t FILE_ENVELOPE_POINTS = 12;
constexpr int32_t MAX_PATTERN_ROWS = 65535;  // the file's row count is 16 bits
constexpr int32_t FADEOUT_FULL = 65536;      // a channel's fadeout volume before key-off

// Module flags.
constexpr uint16_t LINEAR_FREQUENCIES = 1;

// How a module is played: the intro's own subset of the XM format (the
// default of every loaded module), or every effect and rule of FastTracker 2
// as trackers play them.
constexpr uint8_t PROFILE_INTRO = 0;
constexpr uint8_t PROFILE_COMPLETE = 1;

// Envelope type bits.
constexpr uint8_t ENVELOPE_ON = 1;
constexpr uint8_t ENVELOPE_SUSTAIN = 2;
constexpr uint8_t ENVELOPE_LOOP = 4;

// Sample loop kinds.
constexpr uint8_t LOOP_NONE = 1;
constexpr uint8_t LOOP_FORWARD = 2;
constexpr uint8_t LOOP_PINGPONG = 4;

// What a channel hands to its voice at the end of a tick.
constexpr uint8_t UPDATE_FREQUENCY = 1;
constexpr uint8_t UPDATE_VOLUME = 2;
constexpr uint8_t UPDATE_PANNING = 4;
constexpr uint8_t UPDATE_TRIGGER = 8;

struct NoteCell {
    uint8_t note;        // 0 none, 1..96, KEY_OFF
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t param;
};
static_assert(sizeof(NoteCell) == 5, "cells are packed 5-byte records");

struct Pattern {
    int32_t rowCount;
    NoteCell* cells;  // rowCount x channelCount, row-major; owned
};

struct EnvelopePoint {
    uint16_t x;
    uint16_t y;
};

struct Sample {
    int16_t* data;  // length + 8 values, or none when length is 0; owned
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t volume;
    int8_t finetune;
    uint32_t panning;
    uint8_t bits;
    uint8_t loopKind;
    int8_t relativeNote;
};

struct Instrument {
    int32_t sampleCount;
    Sample* samples[MAX_SAMPLES];  // slots past sampleCount refer to EmptySample
    uint8_t keymap[NOTE_COUNT];
    EnvelopePoint volumeEnvelope[ENVELOPE_POINTS];
    EnvelopePoint panningEnvelope[ENVELOPE_POINTS];
    uint8_t volumePointCount;
    uint8_t panningPointCount;
    uint8_t volumeSustainPoint;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustainPoint;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeType;
    uint8_t panningType;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;
    // The type bits as the file gives them, before an envelope of fewer than
    // two points is switched off; the complete profile keeps one-point ones.
    uint8_t fileVolumeType;
    uint8_t filePanningType;
};

struct Player;
// The sequencer's tick entry: advances the record's song by one tick.
using TickFunction = void (*)(Player& player);
// Supplies the plain (not delta-coded) values of one sample into a zero-filled
// buffer of length x 2 + 16 bytes instead of the file.
using SampleDataHook = void (*)(void* buffer, uint32_t byteCount, uint8_t bits, int32_t instrument,
                                int32_t sample);

// A song as loaded. Nothing in it changes while it plays: where it plays is
// the player's SongPosition.
struct Module {
    Pattern* patterns;        // patternCount slots; owned
    Instrument* instruments;  // instrumentCount records; owned
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;
    int32_t usedPatternCount;
    int32_t patternCount;
    int16_t instrumentCount;
    uint16_t flags;
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[256];
    uint8_t initialGlobalVolume;
    TickFunction tickFunction;
    SampleDataHook sampleDataHook;
    uint8_t profile;  // PROFILE_INTRO (the zero-filled default) or PROFILE_COMPLETE
};

// Where a module plays: reset at every play start, then kept by the tick entry
// and RenderBlock.
struct SongPosition {
    int32_t samplesToNextTick;  // frames still to mix before the next tick; 0: a tick is due
    int32_t samplesPerTick;     // set with bpm
    int32_t globalVolume;       // 0..64
    uint8_t globalVolumeSlide;  // remembered parameter of effect H
    int32_t tick;               // tick within the row; 0 is the row start
    int32_t speed;              // ticks per row
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t nextRow;    // taken at the next row start; -1: none
    int32_t nextOrder;  // taken at the next row start; -1: none
    // Complete profile: repeats of the current row still to come under a
    // pattern delay (EEx); a tick 0 while it is above 0 repeats the row.
    int32_t patternDelayLeft;
};

struct EnvelopeState {
    int32_t tick;
    int32_t point;
    int32_t value;   // 16.16
    int32_t output;  // 0..64
    int32_t slope;   // 16.16 per tick
    uint8_t finished;
};

struct MusicChannel {
    uint8_t note;
    uint8_t updateFlags;
    MixVoice* voice;
    int32_t period;
    int32_t volume;
    int32_t panning;
    int32_t periodDelta;
    EnvelopeState volumeEnvelope;
    EnvelopeState panningEnvelope;
    int32_t fadeout;
    int32_t autoVibratoPosition;
    int32_t autoVibratoSweep;
    uint8_t keyOff;
    uint8_t instrument;
    int32_t notePeriod;
    uint8_t portaDownSpeed;
    uint8_t portaUpSpeed;
    uint8_t volumeSlideParam;
    int32_t tonePortaTarget;
    uint8_t tonePortaSpeed;
    int8_t vibratoPosition;
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    // Complete profile only: the remembered parameters of the effects the
    // intro ignores, and the state of tremolo, tremor, retrigger and loops.
    uint8_t finePortaUpParam;
    uint8_t finePortaDownParam;
    uint8_t extraFinePortaUpParam;
    uint8_t extraFinePortaDownParam;
    uint8_t fineVolumeUpParam;
    uint8_t fineVolumeDownParam;
    uint8_t sampleOffsetParam;
    uint8_t panningSlideParam;
    uint8_t multiRetrigParam;
    uint8_t tremorParam;
    uint8_t vibratoWaveform;  // bits 0-1 wave, bit 2 no restart on a note
    uint8_t tremoloWaveform;
    uint8_t glissando;
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    int8_t tremoloPosition;
    int32_t volumeDelta;  // tremolo's offset of this tick, or -64 under tremor
    uint8_t tremorCount;
    uint8_t retrigCount;
    uint8_t loopRow;
    uint8_t loopCount;
    uint32_t triggerOffset;  // where the next restart starts in the sample (9xx)
};

// Shared fallbacks: zero-filled, never released.
extern Instrument EmptyInstrument;
extern Sample EmptySample;
// The cells of every empty pattern: at least count zero cells, shared, never
// written and never released; none when memory is exhausted. The storage
// grows with the largest empty pattern loaded so far (at least doubling), so
// a program holds what its modules need rather than room for the largest
// pattern a file could name.
NoteCell* EmptyCellsFor(uint64_t count);
bool IsEmptyCells(const NoteCell* cells);  // one of EmptyCellsFor's blocks

// The one way memory comes to a module: count records of size bytes,
// zero-filled, or none when exhausted or the size overflows. Counted, so
// tests can hold what a file makes the module take against its size.
void* AllocateModuleMemory(uint64_t count, uint64_t size);
uint64_t ModuleBytesAllocated();  // since the start of the program

// A zero-filled module, or none when memory is exhausted.
Module* CreateModule();
// Plays the module with the given profile from its next play start on: sets
// `profile` and the envelopes' type bits (the complete profile keeps an
// envelope of one point, the intro switches it off). Not while it plays.
void ApplyProfile(Module& module, uint8_t profile);
// Gives back everything the module owns, then the module: each instrument's
// samples and their data, the instruments, each pattern's cells, the patterns.
// Safe on a half-filled module.
void ReleaseModule(Module* module);
