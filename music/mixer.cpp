#include "music/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float FRACTION_SCALE = 1.0f / 2147483648.0f;  // top 31 bits of the fraction

int64_t JoinPosition(int32_t whole, uint32_t fraction)
{
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(whole)) << 32) | fraction);
}

void SplitPosition(int64_t position, int32_t& whole, uint32_t& fraction)
{
    whole = static_cast<int32_t>(position >> 32);
    fraction = static_cast<uint32_t>(position);
}

// s = a + t (b - a) at the position's integer part i and i + 1.
inline float Interpolate(const int16_t* data, int64_t position)
{
    const int64_t i = position >> 32;
    const float a = data[i];
    const float b = data[i + 1];
    const float t =
        static_cast<float>(static_cast<int32_t>(static_cast<uint32_t>(position) >> 1)) * FRACTION_SCALE;
    return a + t * (b - a);
}

#if defined(__SSE2__)
// Four frames at once: one 32-bit load brings a frame's two neighbours, and
// the arithmetic is the scalar one, operation for operation, so the results
// are identical: s = a + t (b - a), then s x gain added to the buffer.
inline int32_t Neighbours(const int16_t* data, int64_t position)
{
    int32_t pair;
    std::memcpy(&pair, data + (position >> 32), sizeof pair);  // data[i] low, data[i + 1] high
    return pair;
}

inline __m128i Fractions(int64_t p0, int64_t p1, int64_t p2, int64_t p3)
{
    return _mm_srli_epi32(_mm_set_epi32(static_cast<int32_t>(static_cast<uint32_t>(p3)),
                                        static_cast<int32_t>(static_cast<uint32_t>(p2)),
                                        static_cast<int32_t>(static_cast<uint32_t>(p1)),
                                        static_cast<int32_t>(static_cast<uint32_t>(p0))),
                          1);
}

// Four frames at positions p0..p3 added into out[0..7]: s = a + t (b - a),
// then s x gain, the gains of frames 0 and 1 in low (left, right, left,
// right) and of frames 2 and 3 in high.
inline void AddQuad(float* out, const int16_t* data, int64_t p0, int64_t p1, int64_t p2, int64_t p3,
                    __m128 low, __m128 high)
{
    const __m128i pairs =
        _mm_set_epi32(Neighbours(data, p3), Neighbours(data, p2), Neighbours(data, p1), Neighbours(data, p0));
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(pairs, 16));
    const __m128 t = _mm_mul_ps(_mm_cvtepi32_ps(Fractions(p0, p1, p2, p3)), _mm_set1_ps(FRACTION_SCALE));
    const __m128 s = _mm_add_ps(a, _mm_mul_ps(t, _mm_sub_ps(b, a)));
    _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(_mm_unpacklo_ps(s, s), low)));
    _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(_mm_unpackhi_ps(s, s), high)));
}

// Frames [0, frames - frames % 4) of a run; gives the position after them.
// Under a ramp the gains still grow by one step after each frame, added one
// frame after the other as the scalar loop does. Kept out of line: inlined
// into the kernels the loop is scheduled worse and whole modules render 8 %
// slower.
template <bool Ramping>
[[gnu::noinline]] int64_t MixQuads(float* out, int32_t frames, const int16_t* data, int64_t position,
                                   int64_t step, float& gainLeft, float& gainRight, float rampLeft,
                                   float rampRight)
{
    const __m128 steady = _mm_set_ps(gainRight, gainLeft, gainRight, gainLeft);
    for (int32_t k = 0; k + 4 <= frames; k += 4) {
        const int64_t p0 = position;
        const int64_t p1 = p0 + step;
        const int64_t p2 = p1 + step;
        const int64_t p3 = p2 + step;
        position = p3 + step;
        if constexpr (Ramping) {
            const float l0 = gainLeft, r0 = gainRight;
            const float l1 = l0 + rampLeft, r1 = r0 + rampRight;
            const float l2 = l1 + rampLeft, r2 = r1 + rampRight;
            const float l3 = l2 + rampLeft, r3 = r2 + rampRight;
            gainLeft = l3 + rampLeft;
            gainRight = r3 + rampRight;
            AddQuad(out + 2 * k, data, p0, p1, p2, p3, _mm_set_ps(r1, l1, r0, l0),
                    _mm_set_ps(r3, l3, r2, l2));
        } else {
            AddQuad(out + 2 * k, data, p0, p1, p2, p3, steady, steady);
        }
    }
    return position;
}
#endif

// Four frames at a time where the machine allows, the rest one by one.
template <bool Ramping, bool Backward>
void MixRunKernel(float* out, int32_t frames, const int16_t* data, MixRun& run)
{
    int64_t position = run.position;
    const int64_t step = Backward ? -static_cast<int64_t>(run.step) : static_cast<int64_t>(run.step);
    float gainLeft = run.gainLeft;
    float gainRight = run.gainRight;
    const float rampLeft = run.leftRampStep;
    const float rampRight = run.rightRampStep;
    int32_t k = 0;
#if defined(__SSE2__)
    k = frames - frames % 4;
    position = MixQuads<Ramping>(out, frames, data, position, step, gainLeft, gainRight, rampLeft, rampRight);
    out += 2 * k;
#endif
    for (; k < frames; ++k) {
        const float s = Interpolate(data, position);
        out[0] += s * gainLeft;
        out[1] += s * gainRight;
        out += 2;
        position += step;
        if constexpr (Ramping) {
            gainLeft += rampLeft;
            gainRight += rampRight;
        }
    }
    if constexpr (Ramping) {
        run.gainLeft = gainLeft;
        run.gainRight = gainRight;
    }
    run.position = position;
}

using Kernel = void (*)(float*, int32_t, const int16_t*, MixRun&);
constexpr Kernel KERNELS[2][2] = {
    {MixRunKernel<false, false>, MixRunKernel<false, true>},
    {MixRunKernel<true, false>, MixRunKernel<true, true>},
};

// A loop that a frame's step nearly or wholly spans is crossed on almost every
// frame, where a run per crossing would cost a division and a boundary each.
// There the voice's place in the loop is kept as a phase stepping round it:
// a forward loop has the period L and plays at start + phase; a ping-pong
// loop has the period 2 L - 1 (one bounce at each end), its first L going
// forward from start and the rest backward from end - 2^-32. The frames land
// on the very positions the runs would reach, so the output is the same.
constexpr uint64_t SHORT_LOOP_FRAMES = 16;  // runs shorter than this go by phase

struct LoopPhase {
    int64_t start;
    int64_t length;
    int64_t period;
    int64_t step;   // the voice's step modulo the period
    int64_t phase;  // 0 <= phase < period
    bool pingPong;
};

inline int64_t PhasePosition(const LoopPhase& loop, int64_t phase)
{
    const int64_t backward = loop.start + loop.period - phase;
    return loop.pingPong && phase >= loop.length ? backward : loop.start + phase;
}

inline int64_t AdvancePhase(const LoopPhase& loop, int64_t phase)
{
    phase += loop.step;
    return phase >= loop.period ? phase - loop.period : phase;
}

// The phase of a voice inside a short loop; false where runs serve: no loop,
// a loop several frames long, or a position outside the loop.
bool EnterLoopPhase(const Sample& sample, int64_t position, bool backward, uint64_t step, LoopPhase& loop)
{
    if (sample.loopKind == LOOP_NONE || sample.loopLength == 0) {
        return false;
    }
    loop.pingPong = sample.loopKind == LOOP_PINGPONG;
    loop.start = static_cast<int64_t>(sample.loopStart) << 32;
    loop.length = static_cast<int64_t>(sample.loopLength) << 32;
    loop.period = loop.pingPong ? 2 * loop.length - 1 : loop.length;
    if (static_cast<uint64_t>(loop.length) / SHORT_LOOP_FRAMES >= step) {
        return false;
    }
    const int64_t end = loop.start + loop.length;
    if (!backward && position >= loop.start && position < end) {
        loop.phase = position - loop.start;
    } else if (backward && loop.pingPong && position > loop.start && position < end) {
        loop.phase = loop.start + loop.period - position;
    } else {
        return false;
    }
    loop.step = static_cast<int64_t>(step % static_cast<uint64_t>(loop.period));
    return true;
}

void MixLoopPhase(float* out, int32_t frames, const int16_t* data, LoopPhase& loop, float gainLeft,
                  float gainRight)
{
    int64_t phase = loop.phase;
    int32_t k = 0;
#if defined(__SSE2__)
    const __m128 gains = _mm_set_ps(gainRight, gainLeft, gainRight, gainLeft);
    for (; k + 4 <= frames; k += 4) {
        const int64_t p0 = PhasePosition(loop, phase);
        phase = AdvancePhase(loop, phase);
        const int64_t p1 = PhasePosition(loop, phase);
        phase = AdvancePhase(loop, phase);
        const int64_t p2 = PhasePosition(loop, phase);
        phase = AdvancePhase(loop, phase);
        const int64_t p3 = PhasePosition(loop, phase);
        phase = AdvancePhase(loop, phase);
        AddQuad(out + 2 * k, data, p0, p1, p2, p3, gains, gains);
    }
#endif
    for (; k < frames; ++k) {
        const float s = Interpolate(data, PhasePosition(loop, phase));
        out[2 * k] += s * gainLeft;
        out[2 * k + 1] += s * gainRight;
        phase = AdvancePhase(loop, phase);
    }
    loop.phase = phase;
}

int32_t RoundToInt(float value)
{
    return static_cast<int32_t>(std::lround(static_cast<double>(value)));
}

// The side volume of full gain: 255, or 255 x 256 for the finer volumes of
// the complete profile.
float FullScale(const MixVoice& voice)
{
    return 255.0f * static_cast<float>(1 << voice.volumeShift);
}

// Starts a new ramp unless the running one still heads for the same targets: a
// target changed mid-ramp starts a whole new ramp from the current volume
// (Mixer.TargetChangeMidRampStartsANewFullRamp).
void SetUpRamp(MixVoice& voice, const VolumeRamp& ramp)
{
    if (voice.rampFramesLeft > 0 && voice.leftVolume == voice.seenLeftVolume &&
        voice.rightVolume == voice.seenRightVolume) {
        return;
    }
    voice.seenLeftVolume = voice.leftVolume;
    voice.seenRightVolume = voice.rightVolume;
    const int32_t diffLeft = voice.leftVolume - (voice.currentLeft >> 8);
    const int32_t diffRight = voice.rightVolume - (voice.currentRight >> 8);
    const float unit = 1.0f / FullScale(voice);
    voice.leftRampStep = diffLeft == 0 ? 0.0f : static_cast<float>(diffLeft) * unit * ramp.reciprocal;
    voice.rightRampStep = diffRight == 0 ? 0.0f : static_cast<float>(diffRight) * unit * ramp.reciprocal;
    voice.rampFramesLeft = (diffLeft != 0 || diffRight != 0) ? ramp.frames : 0;
}

// Position reached or passed the loop end (forward) or start (backward).
// Repeated subtraction and repeated bouncing are done with one remainder each,
// so a huge step on a tiny loop costs the same as any other boundary.
void HandleBoundary(MixVoice& voice, int64_t& position)
{
    const Sample& sample = *voice.sample;
    const int64_t loopStart = static_cast<int64_t>(sample.loopStart) << 32;
    const int64_t loopLength = static_cast<int64_t>(sample.loopLength) << 32;
    const int64_t loopEnd = loopStart + loopLength;
    if (sample.loopKind == LOOP_FORWARD && loopLength > 0) {
        // Subtracting loopLength k times until below loopEnd, k at least 1.
        const int64_t over = position - loopEnd;
        position = loopStart + over % loopLength;
        return;
    }
    if (sample.loopKind == LOOP_PINGPONG && loopLength > 0) {
        // A bounce at the end maps x to 2 end - x - 2^-32, one at the start x to
        // 2 start - x (Mixer.PingPongBouncesAtExactEnds); a bounce at each end
        // moves a position by one period.
        const int64_t period = 2 * loopLength - 1;
        if (voice.direction != DIRECTION_BACKWARD) {
            const int64_t over = (position - loopEnd) % period;
            if (over < loopLength) {
                position = loopEnd - 1 - over;
                voice.direction = DIRECTION_BACKWARD;
            } else {
                position = loopEnd + over - period;
            }
        } else {
            int64_t under = loopStart - position;
            if (under > period) {
                under -= ((under - 1) / period) * period;
            }
            if (under >= loopLength) {
                position = loopStart + period - under;
            } else {
                position = loopStart + under;
                voice.direction = DIRECTION_FORWARD;
            }
        }
        return;
    }
    voice.sample = nullptr;
    position = 0;
}

// A stretch of a voice's frames that nothing interrupts: it runs to the end of
// the call, to the loop or sample boundary, or to the end of the volume ramp,
// whichever comes first; or it steps round a short loop to the end of the call.
enum class StretchKind {
    TO_CALL_END,
    TO_BOUNDARY,
    TO_RAMP_END,
    SHORT_LOOP
};

struct Stretch {
    StretchKind kind;
    int32_t frames;
    LoopPhase loop;  // for SHORT_LOOP
};

// The voice's next stretch from position, with at most remaining frames. The
// ramp is set up already.
Stretch NextStretch(const MixVoice& voice, int64_t position, uint64_t step, int32_t remaining)
{
    const Sample& sample = *voice.sample;
    const bool backward = voice.direction == DIRECTION_BACKWARD;
    const int64_t loopStart = static_cast<int64_t>(sample.loopStart) << 32;
    const int64_t loopEnd = loopStart + (static_cast<int64_t>(sample.loopLength) << 32);
    const int64_t distance = std::max<int64_t>(0, backward ? position - loopStart : loopEnd - position);

    Stretch stretch{StretchKind::TO_CALL_END, remaining, {}};
    // A boundary exactly at the end of the call counts.
    const uint64_t framesToBoundary =
        (static_cast<uint64_t>(distance) + step - 1) / step;  // ceil, 0 for distance 0
    if (framesToBoundary <= static_cast<uint64_t>(remaining)) {
        stretch.kind = StretchKind::TO_BOUNDARY;
        stretch.frames = static_cast<int32_t>(framesToBoundary);
    }
    if (voice.rampFramesLeft == 0) {
        // Steady gains to the end of the call: no stretch would end early.
        if (stretch.frames < remaining && EnterLoopPhase(sample, position, backward, step, stretch.loop)) {
            stretch.kind = StretchKind::SHORT_LOOP;
            stretch.frames = remaining;
        }
    } else if (stretch.frames > voice.rampFramesLeft) {
        stretch.kind = StretchKind::TO_RAMP_END;
        stretch.frames = voice.rampFramesLeft;
    }
    return stretch;
}

// After a run under a ramp: the current volumes as the gains stand, whole
// numbers, so a ramp cut by a boundary or a call goes on from them
// (Mixer.RampSplitAcrossCallsContinuesFromWholeVolumes); where the ramp ends,
// exactly its targets. rampScale is the full scale of the 8.8 current volumes.
void CarryRamp(MixVoice& voice, const MixRun& mix, int32_t frames, float rampScale)
{
    voice.currentLeft = RoundToInt(mix.gainLeft * rampScale);
    voice.currentRight = RoundToInt(mix.gainRight * rampScale);
    voice.rampFramesLeft -= frames;
    if (voice.rampFramesLeft == 0) {
        voice.leftRampStep = 0.0f;
        voice.rightRampStep = 0.0f;
        voice.currentLeft = voice.leftVolume * 256;
        voice.currentRight = voice.rightVolume * 256;
    }
}

// Adds the stretch into out; gives the position after it.
int64_t MixStretch(MixVoice& voice, const Stretch& stretch, int64_t position, uint64_t step, float* out)
{
    const Sample& sample = *voice.sample;
    const float fullScale = FullScale(voice);
    const float rampScale = fullScale * 256.0f;  // the current volumes are 8.8
    const float steadyLeft = static_cast<float>(voice.leftVolume) / fullScale;
    const float steadyRight = static_cast<float>(voice.rightVolume) / fullScale;
    if (stretch.kind == StretchKind::SHORT_LOOP) {
        LoopPhase loop = stretch.loop;
        MixLoopPhase(out, stretch.frames, sample.data, loop, steadyLeft, steadyRight);
        voice.direction = loop.pingPong && loop.phase >= loop.length ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
        return PhasePosition(loop, loop.phase);
    }
    const bool ramping = voice.rampFramesLeft > 0;
    const bool backward = voice.direction == DIRECTION_BACKWARD;
    MixRun mix;
    mix.position = position;
    mix.step = step;
    if (ramping) {
        mix.gainLeft = static_cast<float>(voice.currentLeft) / rampScale;
        mix.gainRight = static_cast<float>(voice.currentRight) / rampScale;
        mix.leftRampStep = voice.leftRampStep;
        mix.rightRampStep = voice.rightRampStep;
    } else {
        mix.gainLeft = steadyLeft;
        mix.gainRight = steadyRight;
        mix.leftRampStep = 0.0f;
        mix.rightRampStep = 0.0f;
    }
    KERNELS[ramping][backward](out, stretch.frames, sample.data, mix);
    if (ramping) {
        CarryRamp(voice, mix, stretch.frames, rampScale);
    }
    return mix.position;
}

// The voice's next frameCount frames, stretch by stretch; a voice whose sample
// ends gives nothing to the rest.
void MixVoice1(MixVoice& voice, const VolumeRamp& ramp, float* out, int32_t frameCount)
{
    const uint64_t step = (static_cast<uint64_t>(voice.step) << 32) | voice.stepFraction;
    int64_t position = JoinPosition(voice.position, voice.positionFraction);
    int32_t remaining = frameCount;
    while (remaining > 0 && voice.sample != nullptr) {
        SetUpRamp(voice, ramp);
        const Stretch stretch = NextStretch(voice, position, step, remaining);
        position = MixStretch(voice, stretch, position, step, out);
        out += 2 * stretch.frames;
        remaining -= stretch.frames;
        if (stretch.kind == StretchKind::TO_BOUNDARY) {
            HandleBoundary(voice, position);
        }
    }
    SplitPosition(position, voice.position, voice.positionFraction);
}

}  // namespace

VolumeRamp RampForRate(int32_t mixRate)
{
    // At least one frame, so the reciprocal stays finite at any rate.
    const int32_t frames = std::max<int32_t>(1, static_cast<int32_t>(int64_t{mixRate} * 128 / 44100));
    return VolumeRamp{frames, 1.0f / static_cast<float>(frames)};
}

void ResetVoices(MixVoice (&voices)[VOICE_COUNT])
{
    for (int32_t i = 0; i < VOICE_COUNT; ++i) {
        voices[i] = MixVoice{};
        voices[i].index = i;
        voices[i].step = 1;
    }
}

void MixVoices(MixVoice (&voices)[VOICE_COUNT], const VolumeRamp& ramp, float* destination,
               int32_t frameCount)
{
    if (frameCount < 1 || destination == nullptr) {
        return;
    }
    for (MixVoice& voice : voices) {
        if (voice.sample != nullptr) {
            MixVoice1(voice, ramp, destination, frameCount);
        }
    }
}

void ConvertToPcm16(int16_t* destination, const float* source, int32_t frameCount)
{
    if (frameCount <= 0 || destination == nullptr || source == nullptr) {
        return;
    }
    // Clipping first gives the same result, the bounds being whole numbers.
    // Then x + 1.5 x 2^23 - 1.5 x 2^23 leaves no fraction bits in the float's
    // mantissa: the nearest integer, halfway cases to even, for |x| < 2^22.
    constexpr float ROUNDER = 12582912.0f;
    const int32_t count = 2 * frameCount;
    for (int32_t k = 0; k < count; ++k) {
        const float clipped = std::max(-32768.0f, std::min(source[k], 32767.0f));
        destination[k] = static_cast<int16_t>(static_cast<int32_t>((clipped + ROUNDER) - ROUNDER));
    }
}

void MixRunFast(float* out, int32_t frames, const int16_t* data, MixRun& run, bool ramping, bool backward)
{
    KERNELS[ramping][backward](out, frames, data, run);
}

void MixRunReference(float* out, int32_t frames, const int16_t* data, MixRun& run, bool ramping,
                     bool backward)
{
    for (int32_t k = 0; k < frames; ++k) {
        const int64_t i = run.position >> 32;
        const float a = data[i];
        const float b = data[i + 1];
        const uint32_t fraction = static_cast<uint32_t>(run.position);
        const float t = static_cast<float>(static_cast<int32_t>(fraction >> 1)) * FRACTION_SCALE;
        const float s = a + t * (b - a);
        out[2 * k] += s * run.gainLeft;
        out[2 * k + 1] += s * run.gainRight;
        if (backward) {
            run.position -= static_cast<int64_t>(run.step);
        } else {
            run.position += static_cast<int64_t>(run.step);
        }
        if (ramping) {
            run.gainLeft += run.leftRampStep;
            run.gainRight += run.rightRampStep;
        }
    }
}
