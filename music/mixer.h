// Software mixer: up to 64 voices playing 16-bit samples with linear
// interpolation, 32.32 positions and volume ramps, added into a float buffer
// and converted to 16-bit stereo.
#pragma once

#include <cstdint>

#include "music/module.h"

constexpr int32_t VOICE_COUNT = 64;
constexpr int32_t DIRECTION_FORWARD = 1;
constexpr int32_t DIRECTION_BACKWARD = 2;

struct MixVoice {
    int32_t index;
    int32_t volume;        // 0..127
    int32_t panning;       // 0..255
    const Sample* sample;  // none: idle
    int32_t leftVolume;    // target, 0..255 scale
    int32_t rightVolume;
    int32_t position;
    uint32_t positionFraction;
    uint32_t stepFraction;
    uint32_t step;
    int32_t direction;
    int32_t seenLeftVolume;
    int32_t seenRightVolume;
    int32_t currentLeft;  // 8.8
    int32_t currentRight;
    float leftRampStep;
    float rightRampStep;
    int32_t rampFramesLeft;
    // The side volumes' scale: full gain at 255 << volumeShift. 0 in the
    // intro's profile; the complete profile's finer volumes use 8.
    int32_t volumeShift;
};

// Length of a volume ramp in output frames, and its reciprocal.
struct VolumeRamp {
    int32_t frames;
    float reciprocal;
};

// The ramp length for an output rate: framesAt44100 (128 unless said
// otherwise) frames at 44100 Hz, as many milliseconds at any rate.
VolumeRamp RampForRate(int32_t mixRate, int32_t framesAt44100 = 128);
// Every voice idle: all fields 0 but its index and a step of 1.0.
void ResetVoices(MixVoice (&voices)[VOICE_COUNT]);

// Adds the next frameCount frames of every playing voice into destination
// (interleaved left, right).
void MixVoices(MixVoice (&voices)[VOICE_COUNT], const VolumeRamp& ramp, float* destination,
               int32_t frameCount);
// The same frames as MixVoices over [0, edge) and then over [edge,
// frameCount), bit for bit, in one pass: voices at steady volumes mix across
// the edge in one go, while a ramp is cut at it and goes on from its
// whole-numbered volumes, as two calls would cut it.
void MixVoicesAcross(MixVoice (&voices)[VOICE_COUNT], const VolumeRamp& ramp, float* destination,
                     int32_t frameCount, int32_t edge);
// A forward loop shorter than this is crossed every few frames, each time
// ending a run; the mixer plays it from a copy repeated to at least this many
// values instead, where runs are as long as a long loop's.
constexpr uint32_t UNROLLED_LOOP_VALUES = 1024;
// Makes the sample's unrolled copy when it has a forward loop of 2 values or
// more, shorter than UNROLLED_LOOP_VALUES, and its guard written (the loader's last step); false
// when it has none afterwards (another loop, or no memory: the loop then
// plays from the sample itself, to the same samples).
bool UnrollShortLoop(Sample& sample);

// The nearest integer, halfway cases away from 0, as std::lround gives it, for
// values of at most 2^30: how a ramp's current volumes are rounded.
int32_t RoundToInt(float value);

// Nearest integer (halfway to even), clipped to 16 bits; left, right, ...
void ConvertToPcm16(int16_t* destination, const float* source, int32_t frameCount);

// One run of frames with no boundary inside: what the inner loops see.
struct MixRun {
    int64_t position;  // 32.32, signed
    uint64_t step;     // 32.32
    float gainLeft;
    float gainRight;
    float leftRampStep;  // added to the gains after each frame while ramping
    float rightRampStep;
};

// The families of inner loops, each doing the reference's arithmetic operation
// for operation (no fused multiply-add), so all give the same bits: plain C++
// one frame at a time, SSE2 four frames at a time, AVX2 eight at a time,
// AVX-512 (F and BW) sixteen at a time for steps below two samples, and in a
// WebAssembly build with SIMD, its 128-bit vectors four frames at a time. The
// best the processor offers is chosen at start.
enum class MixKernel {
    SCALAR,
    SSE2,
    AVX2,
    AVX512,
    SIMD128
};

// Whether this build and this processor can run a family.
bool MixKernelAvailable(MixKernel kernel);
// The family in use; false (and no change) when it is not available.
bool SelectMixKernel(MixKernel kernel);
MixKernel SelectedMixKernel();
// "scalar", "sse2", "avx2", "avx512", "simd128".
const char* MixKernelName(MixKernel kernel);

// The kernels MixVoices dispatches to, one per (ramping, direction), of the
// selected family.
void MixRunFast(float* out, int32_t frames, const int16_t* data, MixRun& run, bool ramping, bool backward);
// Plain per-frame reference of the same arithmetic, kept for the tests.
void MixRunReference(float* out, int32_t frames, const int16_t* data, MixRun& run, bool ramping,
                     bool backward);
