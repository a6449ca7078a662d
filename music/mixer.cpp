#include "music/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// g++ 12 takes the AVX-512 intrinsics' own "undefined" source operands for
// uninitialised values (fixed in g++ 13); the warning is silenced for the
// header's lines only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#define MIXER_AVX2 1  // built with AVX2 functions beside the rest; used where the processor has them
#endif
#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif
// Four frames at a time: SSE2's or WebAssembly's 128-bit vectors.
#if defined(__SSE2__) || defined(__wasm_simd128__)
#define MIXER_QUADS 1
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

// The gains of frames 0..N-1 under a ramp, each one step past the one before,
// added one frame after the other as the scalar loop adds them; gainLeft and
// gainRight move on to frame N's.
template <int N>
inline void RampGains(float (&left)[N], float (&right)[N], float& gainLeft, float& gainRight, float rampLeft,
                      float rampRight)
{
    left[0] = gainLeft;
    right[0] = gainRight;
    for (int j = 1; j < N; ++j) {
        left[j] = left[j - 1] + rampLeft;
        right[j] = right[j - 1] + rampRight;
    }
    gainLeft = left[N - 1] + rampLeft;
    gainRight = right[N - 1] + rampRight;
}

#if defined(MIXER_QUADS)
// Four frames at once: one 32-bit load brings a frame's two neighbours, and
// the arithmetic is the scalar one, operation for operation, so the results
// are identical: s = a + t (b - a), then s x gain added to the buffer.
inline int32_t Neighbours(const int16_t* data, int64_t position)
{
    int32_t pair;
    std::memcpy(&pair, data + (position >> 32), sizeof pair);  // data[i] low, data[i + 1] high
    return pair;
}
#endif

#if defined(__SSE2__)
using Quad = __m128;

// Lanes 0 to 3 in this order.
inline Quad MakeQuad(float l0, float r0, float l1, float r1)
{
    return _mm_set_ps(r1, l1, r0, l0);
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
#endif

#if defined(__wasm_simd128__)
using Quad = v128_t;

// Lanes 0 to 3 in this order, as two halves joined: built in one piece,
// clang 14 at -O2 fills lane 0 from the caller's gain after the ramp has moved
// it on (the ramp cases of MixerKernels.RunsEqualTheReference caught it).
inline Quad MakeQuad(float l0, float r0, float l1, float r1)
{
    const v128_t first = wasm_f32x4_make(l0, r0, 0.0f, 0.0f);
    const v128_t second = wasm_f32x4_make(l1, r1, 0.0f, 0.0f);
    return wasm_i64x2_shuffle(first, second, 0, 2);
}

// SSE2's AddQuad in WebAssembly's vectors, operation for operation.
inline void AddQuad(float* out, const int16_t* data, int64_t p0, int64_t p1, int64_t p2, int64_t p3, Quad low,
                    Quad high)
{
    const v128_t pairs = wasm_i32x4_make(Neighbours(data, p0), Neighbours(data, p1), Neighbours(data, p2),
                                         Neighbours(data, p3));
    const v128_t fractions =
        wasm_u32x4_shr(wasm_u32x4_make(static_cast<uint32_t>(p0), static_cast<uint32_t>(p1),
                                       static_cast<uint32_t>(p2), static_cast<uint32_t>(p3)),
                       1);
    const v128_t a = wasm_f32x4_convert_i32x4(wasm_i32x4_shr(wasm_i32x4_shl(pairs, 16), 16));
    const v128_t b = wasm_f32x4_convert_i32x4(wasm_i32x4_shr(pairs, 16));
    const v128_t t = wasm_f32x4_mul(wasm_f32x4_convert_i32x4(fractions), wasm_f32x4_splat(FRACTION_SCALE));
    const v128_t s = wasm_f32x4_add(a, wasm_f32x4_mul(t, wasm_f32x4_sub(b, a)));
    const v128_t first = wasm_i32x4_shuffle(s, s, 0, 0, 1, 1);
    const v128_t second = wasm_i32x4_shuffle(s, s, 2, 2, 3, 3);
    wasm_v128_store(out, wasm_f32x4_add(wasm_v128_load(out), wasm_f32x4_mul(first, low)));
    wasm_v128_store(out + 4, wasm_f32x4_add(wasm_v128_load(out + 4), wasm_f32x4_mul(second, high)));
}
#endif

#if defined(MIXER_QUADS)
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
    const Quad steady = MakeQuad(gainLeft, gainRight, gainLeft, gainRight);
    for (int32_t k = 0; k + 4 <= frames; k += 4) {
        const int64_t p0 = position;
        const int64_t p1 = p0 + step;
        const int64_t p2 = p1 + step;
        const int64_t p3 = p2 + step;
        position = p3 + step;
        if constexpr (Ramping) {
            float l[4], r[4];
            RampGains(l, r, gainLeft, gainRight, rampLeft, rampRight);
            AddQuad(out + 2 * k, data, p0, p1, p2, p3, MakeQuad(l[0], r[0], l[1], r[1]),
                    MakeQuad(l[2], r[2], l[3], r[3]));
        } else {
            AddQuad(out + 2 * k, data, p0, p1, p2, p3, steady, steady);
        }
    }
    return position;
}
#endif

#if defined(MIXER_AVX2)
// How the AVX2 loop finds each frame's neighbours a = data[i], b = data[i + 1]:
// by one 32-bit load per frame, or, when the step is below 1 or 2 samples,
// from one stretch of 9 or 16 values loaded at once, where eight frames
// always fall (their integer parts lie within 7 or 14 of the lowest). A
// stretch begins at the lowest frame's i; it ends at most 8 values after the
// highest frame's, within the 8 values the loader keeps after every sample
// (the interpolation guard and 7 more).
enum class Reach {
    ANY,
    BELOW_ONE,
    BELOW_TWO
};

// Each lane's position as a 32-bit integer part and a 32-bit fraction (the
// fraction XOR bias); the lanes hold the frames laneFrame names.
template <int N>
inline void SplitLanes(const int32_t (&laneFrame)[N], int64_t position, int64_t step, uint32_t bias,
                       int32_t (&wholes)[N], int32_t (&fractions)[N])
{
    for (int lane = 0; lane < N; ++lane) {
        const int64_t p = position + laneFrame[lane] * step;
        wholes[lane] = static_cast<int32_t>(p >> 32);
        fractions[lane] = static_cast<int32_t>(static_cast<uint32_t>(p) ^ bias);
    }
}

// Eight frames at once, the arithmetic again the scalar one operation for
// operation (AVX2 without FMA: nothing is fused). Each lane keeps its frame's
// position as a 32-bit integer part and a 32-bit fraction (stored plus 2^31,
// so that a signed comparison finds the carry), advanced by eight steps with
// carry: exactly the 64-bit sum. The lanes hold frames 0 1 4 5 2 3 6 7, the
// order in which duplicating each value within the register's halves lays
// them out as left-right pairs of frames 0-3 and 4-7. The last frames of a
// run, fewer than eight, are one more step under masks. Mixes the whole run;
// gives the position after it.
template <bool Ramping, bool Backward, Reach Neighbourhood>
[[gnu::target("avx2")]] [[gnu::noinline]] int64_t MixOctets(float* out, int32_t frames, const int16_t* data,
                                                            int64_t position, int64_t step, float& gainLeft,
                                                            float& gainRight, float rampLeft, float rampRight)
{
    constexpr int32_t LANE_FRAME[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    constexpr uint32_t BIAS = 0x80000000u;
    int32_t wholes[8];
    int32_t fractions[8];
    SplitLanes(LANE_FRAME, position, step, BIAS, wholes, fractions);
    __m256i whole = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wholes));
    __m256i fraction = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fractions));
    const auto advance = static_cast<uint64_t>(8 * step);
    const __m256i wholeAdvance = _mm256_set1_epi32(static_cast<int32_t>(advance >> 32));
    const __m256i fractionAdvance = _mm256_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(advance)));
    const __m256i bias = _mm256_set1_epi32(static_cast<int32_t>(BIAS));
    // The lane of the lowest integer part: frame 0's going forward, frame 7's going back.
    const __m256i lowestLane = _mm256_set1_epi32(Backward ? 7 : 0);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256 scale = _mm256_set1_ps(FRACTION_SCALE);
    const __m256 steady =
        _mm256_setr_ps(gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight, gainLeft, gainRight);
    const int32_t count = frames - frames % 8;
    for (int32_t k = 0; k < count; k += 8) {
        const __m256i t31 = _mm256_srli_epi32(_mm256_xor_si256(fraction, bias), 1);
        __m256 a;
        __m256 b;
        if constexpr (Neighbourhood == Reach::ANY) {
            const int64_t p1 = position + step, p2 = p1 + step, p3 = p2 + step, p4 = p3 + step,
                          p5 = p4 + step, p6 = p5 + step, p7 = p6 + step;
            // data[i] in the low half of each pair, data[i + 1] in the high half.
            const __m256i pairs = _mm256_setr_epi32(
                Neighbours(data, position), Neighbours(data, p1), Neighbours(data, p4), Neighbours(data, p5),
                Neighbours(data, p2), Neighbours(data, p3), Neighbours(data, p6), Neighbours(data, p7));
            a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
            b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
        } else {
            const int64_t base = (Backward ? position + 7 * step : position) >> 32;
            const int16_t* stretch = data + base;
            const __m256i offset = _mm256_sub_epi32(whole, _mm256_permutevar8x32_epi32(whole, lowestLane));
            const __m256i first =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch)));
            if constexpr (Neighbourhood == Reach::BELOW_ONE) {
                const __m256i next =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch + 1)));
                a = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(first, offset));
                b = _mm256_cvtepi32_ps(_mm256_permutevar8x32_epi32(next, offset));
            } else {
                // Values 0..7 and 8..15 of the stretch; an offset above 7 takes
                // its value from the second (the permute looks at 3 bits only).
                const __m256i second =
                    _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch + 8)));
                const __m256i after = _mm256_add_epi32(offset, one);
                a = _mm256_cvtepi32_ps(_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first, offset),
                                                          _mm256_permutevar8x32_epi32(second, offset),
                                                          _mm256_cmpgt_epi32(offset, seven)));
                b = _mm256_cvtepi32_ps(_mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first, after),
                                                          _mm256_permutevar8x32_epi32(second, after),
                                                          _mm256_cmpgt_epi32(after, seven)));
            }
        }
        position += 8 * step;
        const __m256i nextFraction = _mm256_add_epi32(fraction, fractionAdvance);
        const __m256i carry = _mm256_cmpgt_epi32(fraction, nextFraction);  // -1 where the fraction wrapped
        whole = _mm256_sub_epi32(_mm256_add_epi32(whole, wholeAdvance), carry);
        fraction = nextFraction;
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(t31), scale);
        const __m256 s = _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
        // s0 s0 s1 s1 s2 s2 s3 s3 and s4 s4 ... s7 s7, one value per channel.
        const __m256 firstFour = _mm256_unpacklo_ps(s, s);
        const __m256 lastFour = _mm256_unpackhi_ps(s, s);
        __m256 gainsFirst = steady;
        __m256 gainsLast = steady;
        if constexpr (Ramping) {
            float l[8], r[8];
            RampGains(l, r, gainLeft, gainRight, rampLeft, rampRight);
            gainsFirst = _mm256_setr_ps(l[0], r[0], l[1], r[1], l[2], r[2], l[3], r[3]);
            gainsLast = _mm256_setr_ps(l[4], r[4], l[5], r[5], l[6], r[6], l[7], r[7]);
        }
        float* o = out + 2 * k;
        _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_mul_ps(firstFour, gainsFirst)));
        _mm256_storeu_ps(o + 8, _mm256_add_ps(_mm256_loadu_ps(o + 8), _mm256_mul_ps(lastFour, gainsLast)));
    }
    const int32_t rest = frames - count;
    if (rest > 0) {
        // Each lane's neighbours loaded one by one, lanes past the run taking
        // the last frame's (which lie in the sample, where a stretch of values
        // might not); only the run's sums are read and written.
        int64_t p[8];
        for (int32_t j = 0; j < 8; ++j) {
            p[j] = position + std::min(j, rest - 1) * step;
        }
        const __m256i pairs = _mm256_setr_epi32(
            Neighbours(data, p[0]), Neighbours(data, p[1]), Neighbours(data, p[4]), Neighbours(data, p[5]),
            Neighbours(data, p[2]), Neighbours(data, p[3]), Neighbours(data, p[6]), Neighbours(data, p[7]));
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16));
        const __m256 b = _mm256_cvtepi32_ps(_mm256_srai_epi32(pairs, 16));
        const __m256i t31 = _mm256_srli_epi32(_mm256_xor_si256(fraction, bias), 1);
        const __m256 t = _mm256_mul_ps(_mm256_cvtepi32_ps(t31), scale);
        const __m256 s = _mm256_add_ps(a, _mm256_mul_ps(t, _mm256_sub_ps(b, a)));
        position += rest * step;
        __m256 gainsFirst = steady;
        __m256 gainsLast = steady;
        if constexpr (Ramping) {
            float l[8], r[8];
            RampGains(l, r, gainLeft, gainRight, rampLeft, rampRight);
            gainLeft = l[rest];
            gainRight = r[rest];
            gainsFirst = _mm256_setr_ps(l[0], r[0], l[1], r[1], l[2], r[2], l[3], r[3]);
            gainsLast = _mm256_setr_ps(l[4], r[4], l[5], r[5], l[6], r[6], l[7], r[7]);
        }
        const __m256i value = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const __m256i firstMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest), value);
        const __m256i lastMask = _mm256_cmpgt_epi32(_mm256_set1_epi32(2 * rest - 8), value);
        float* o = out + 2 * count;
        _mm256_maskstore_ps(o, firstMask,
                            _mm256_add_ps(_mm256_maskload_ps(o, firstMask),
                                          _mm256_mul_ps(_mm256_unpacklo_ps(s, s), gainsFirst)));
        _mm256_maskstore_ps(o + 8, lastMask,
                            _mm256_add_ps(_mm256_maskload_ps(o + 8, lastMask),
                                          _mm256_mul_ps(_mm256_unpackhi_ps(s, s), gainsLast)));
    }
    return position;
}

template <bool Ramping, bool Backward>
int64_t MixOctetsFor(float* out, int32_t frames, const int16_t* data, int64_t position, uint64_t step,
                     float& gainLeft, float& gainRight, float rampLeft, float rampRight)
{
    const int64_t signedStep = Backward ? -static_cast<int64_t>(step) : static_cast<int64_t>(step);
    if (step < (uint64_t{1} << 32)) {
        return MixOctets<Ramping, Backward, Reach::BELOW_ONE>(out, frames, data, position, signedStep,
                                                              gainLeft, gainRight, rampLeft, rampRight);
    }
    if (step < (uint64_t{2} << 32)) {
        return MixOctets<Ramping, Backward, Reach::BELOW_TWO>(out, frames, data, position, signedStep,
                                                              gainLeft, gainRight, rampLeft, rampRight);
    }
    return MixOctets<Ramping, Backward, Reach::ANY>(out, frames, data, position, signedStep, gainLeft,
                                                    gainRight, rampLeft, rampRight);
}
#endif

#if defined(MIXER_AVX2)
// Sixteen frames at once for steps below two samples, the arithmetic again
// the scalar one operation for operation (multiplies and adds apart; the tree
// is built with -ffp-contract=off). The frames' integer parts lie within 30
// of the lowest, so their neighbours come from one stretch of 32 values,
// loaded under a mask that stops after the last value needed (nothing past
// the interpolation guard is touched), by a 16-bit permute that puts a (or
// b) in the upper half of each 32-bit lane and zero below: a x 2^16 as an
// integer. The interpolation then runs on values scaled by 2^16, which
// changes no rounding (a power of two scales every exact result and every
// rounding alike, far from overflow and underflow), and the scale is taken
// back out with the gain: s x 2^16 x (gain / 2^16) is the very product
// s x gain. Each lane keeps its frame's position as integer part and
// fraction, advanced with carry as in MixOctets; the lanes hold frames
// 0 1 8 9 2 3 10 11 4 5 12 13 6 7 14 15, the order in which duplicating each
// value within the register's quarters lays them out as left-right pairs of
// frames 0-7 and 8-15. The last frames of a run, fewer than sixteen, are one
// more such step under masks: only their values are loaded, only their
// sums are read and written. Mixes the whole run; gives the position after
// it.
template <bool Ramping, bool Backward>
[[gnu::target("avx512f,avx512bw")]] [[gnu::noinline]] int64_t
MixSixteens(float* out, int32_t frames, const int16_t* data, int64_t position, int64_t step, float& gainLeft,
            float& gainRight, float rampLeft, float rampRight)
{
    constexpr int32_t LANE_FRAME[16] = {0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15};
    constexpr float UNSCALE = 1.0f / 65536.0f;
    constexpr __mmask32 UPPER_HALVES = 0xAAAAAAAAu;
    int32_t wholes[16];
    int32_t fractions[16];
    SplitLanes(LANE_FRAME, position, step, 0, wholes, fractions);
    __m512i whole = _mm512_loadu_si512(wholes);
    __m512i fraction = _mm512_loadu_si512(fractions);
    const auto advance = static_cast<uint64_t>(16 * step);
    const __m512i wholeAdvance = _mm512_set1_epi32(static_cast<int32_t>(advance >> 32));
    const __m512i fractionAdvance = _mm512_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(advance)));
    const __m512i one = _mm512_set1_epi32(1);
    const __m512i nextIndex = _mm512_set1_epi32(0x10000);  // offset + 1, in the upper half
    const __m512 scale = _mm512_set1_ps(FRACTION_SCALE);
    const __m512 unscale = _mm512_set1_ps(UNSCALE);
    const float left = gainLeft * UNSCALE;
    const float right = gainRight * UNSCALE;
    const __m512 steady = _mm512_setr_ps(left, right, left, right, left, right, left, right, left, right,
                                         left, right, left, right, left, right);
    for (int32_t k = 0; k < frames; k += 16) {
        const int32_t count = std::min(16, frames - k);  // below 16 only in the last step
        // The lowest integer part: frame 0's going forward, the last frame's
        // going back; the values needed run from it to the highest frame's i + 1.
        const int64_t last = position + (count - 1) * step;
        const int64_t lowest = (Backward ? last : position) >> 32;
        const int64_t highest = (Backward ? position : last) >> 32;
        const auto needed = static_cast<uint32_t>(highest - lowest + 2);
        const __mmask32 mask = needed >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << needed) - 1);
        const __m512i stretch = _mm512_maskz_loadu_epi16(mask, data + lowest);
        const __m512i offset = _mm512_sub_epi32(whole, _mm512_set1_epi32(static_cast<int32_t>(lowest)));
        const __m512i indexA = _mm512_slli_epi32(offset, 16);
        const __m512i indexB = _mm512_add_epi32(indexA, nextIndex);
        // a x 2^16 and b x 2^16 as integers, then as floats (exactly).
        const __m512 a = _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi16(UPPER_HALVES, indexA, stretch));
        const __m512 b = _mm512_cvtepi32_ps(_mm512_maskz_permutexvar_epi16(UPPER_HALVES, indexB, stretch));
        const __m512 t = _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_srli_epi32(fraction, 1)), scale);
        position += count * step;
        const __m512i nextFraction = _mm512_add_epi32(fraction, fractionAdvance);
        const __mmask16 carry = _mm512_cmplt_epu32_mask(nextFraction, fraction);
        whole = _mm512_add_epi32(whole, wholeAdvance);
        whole = _mm512_mask_add_epi32(whole, carry, whole, one);
        fraction = nextFraction;
        __m512 s = _mm512_add_ps(a, _mm512_mul_ps(t, _mm512_sub_ps(b, a)));  // s x 2^16
        __m512 gainsFirst = steady;
        __m512 gainsLast = steady;
        if constexpr (Ramping) {
            // The gains as the scalar loop steps them, the scale taken from s;
            // after a short last step they stand at its frame count's.
            s = _mm512_mul_ps(s, unscale);
            float l[16], r[16];
            RampGains(l, r, gainLeft, gainRight, rampLeft, rampRight);
            if (count < 16) {
                gainLeft = l[count];
                gainRight = r[count];
            }
            gainsFirst = _mm512_setr_ps(l[0], r[0], l[1], r[1], l[2], r[2], l[3], r[3], l[4], r[4], l[5],
                                        r[5], l[6], r[6], l[7], r[7]);
            gainsLast = _mm512_setr_ps(l[8], r[8], l[9], r[9], l[10], r[10], l[11], r[11], l[12], r[12],
                                       l[13], r[13], l[14], r[14], l[15], r[15]);
        }
        const __m512 firstEight = _mm512_unpacklo_ps(s, s);
        const __m512 lastEight = _mm512_unpackhi_ps(s, s);
        float* o = out + 2 * k;
        if (count == 16) {
            _mm512_storeu_ps(o, _mm512_add_ps(_mm512_loadu_ps(o), _mm512_mul_ps(firstEight, gainsFirst)));
            _mm512_storeu_ps(o + 16,
                             _mm512_add_ps(_mm512_loadu_ps(o + 16), _mm512_mul_ps(lastEight, gainsLast)));
        } else {
            // 2 x count values: the first 16 in the first half, the rest in the second.
            const auto values = static_cast<uint32_t>(2 * count);
            const auto firstMask = static_cast<__mmask16>(values >= 16 ? 0xFFFFu : (1u << values) - 1);
            const auto lastMask = static_cast<__mmask16>(values > 16 ? (1u << (values - 16)) - 1 : 0u);
            _mm512_mask_storeu_ps(
                o, firstMask,
                _mm512_add_ps(_mm512_maskz_loadu_ps(firstMask, o), _mm512_mul_ps(firstEight, gainsFirst)));
            _mm512_mask_storeu_ps(
                o + 16, lastMask,
                _mm512_add_ps(_mm512_maskz_loadu_ps(lastMask, o + 16), _mm512_mul_ps(lastEight, gainsLast)));
        }
    }
    return position;
}
#endif

// One run through the given family: its wide loop, which the AVX2 and AVX-512
// ones end with a masked step, the SSE2 one with the last frames one by one.
template <MixKernel Family, bool Ramping, bool Backward>
void MixRunKernel(float* out, int32_t frames, const int16_t* data, MixRun& run)
{
    int64_t position = run.position;
    const int64_t step = Backward ? -static_cast<int64_t>(run.step) : static_cast<int64_t>(run.step);
    float gainLeft = run.gainLeft;
    float gainRight = run.gainRight;
    const float rampLeft = run.leftRampStep;
    const float rampRight = run.rightRampStep;
    int32_t k = 0;
#if defined(MIXER_AVX2)
    // A run of a few frames (a ramp over a loop crossed on every frame) is
    // cheaper frame by frame than through a wide loop's set-up.
    constexpr int32_t FEWEST_WIDE = 8;
    if constexpr (Family == MixKernel::AVX2 || Family == MixKernel::AVX512) {
        if (frames >= FEWEST_WIDE) {
            if (Family == MixKernel::AVX512 && run.step < (uint64_t{2} << 32)) {
                position = MixSixteens<Ramping, Backward>(out, frames, data, position, step, gainLeft,
                                                          gainRight, rampLeft, rampRight);
            } else {
                position = MixOctetsFor<Ramping, Backward>(out, frames, data, position, run.step, gainLeft,
                                                           gainRight, rampLeft, rampRight);
            }
            k = frames;  // the wide loops end a run themselves
        }
    }
#endif
#if defined(MIXER_QUADS)
    if constexpr (Family == MixKernel::SSE2 || Family == MixKernel::SIMD128) {
        const int32_t quads = frames - frames % 4;
        position =
            MixQuads<Ramping>(out, quads, data, position, step, gainLeft, gainRight, rampLeft, rampRight);
        k = quads;
    }
#endif
    out += 2 * k;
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
template <MixKernel Family>
constexpr Kernel FAMILY[2][2] = {
    {MixRunKernel<Family, false, false>, MixRunKernel<Family, false, true>},
    {MixRunKernel<Family, true, false>, MixRunKernel<Family, true, true>},
};

using KernelTable = Kernel[2][2];

const KernelTable* TableOf(MixKernel family)
{
    switch (family) {
#if defined(MIXER_AVX2)
    case MixKernel::AVX512:
        return &FAMILY<MixKernel::AVX512>;
    case MixKernel::AVX2:
        return &FAMILY<MixKernel::AVX2>;
#endif
#if defined(__SSE2__)
    case MixKernel::SSE2:
        return &FAMILY<MixKernel::SSE2>;
#endif
#if defined(__wasm_simd128__)
    case MixKernel::SIMD128:
        return &FAMILY<MixKernel::SIMD128>;
#endif
    default:
        return &FAMILY<MixKernel::SCALAR>;
    }
}

MixKernel BestMixKernel()
{
    for (MixKernel family : {MixKernel::AVX512, MixKernel::AVX2, MixKernel::SSE2, MixKernel::SIMD128}) {
        if (MixKernelAvailable(family)) {
            return family;
        }
    }
    return MixKernel::SCALAR;
}

MixKernel selectedKernel = BestMixKernel();
const KernelTable* kernels = TableOf(selectedKernel);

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

// (a + b) mod m for a, b < m < 2^63.
inline uint64_t AddModulo(uint64_t a, uint64_t b, uint64_t m)
{
    const uint64_t sum = a + b;
    return sum >= m ? sum - m : sum;
}

// The phase after frames steps, as AdvancePhase that many times would leave
// it: phase + frames x step modulo the period, the product taken by doubling
// so that nothing overflows.
int64_t AdvancePhaseBy(const LoopPhase& loop, int32_t frames)
{
    const auto period = static_cast<uint64_t>(loop.period);
    uint64_t phase = static_cast<uint64_t>(loop.phase);
    uint64_t addend = static_cast<uint64_t>(loop.step);
    for (auto n = static_cast<uint32_t>(frames); n > 0; n >>= 1) {
        if ((n & 1) != 0) {
            phase = AddModulo(phase, addend, period);
        }
        addend = AddModulo(addend, addend, period);
    }
    return static_cast<int64_t>(phase);
}

#if defined(MIXER_AVX2)
// left and right added to frames [0, frames - frames % 4) of out, four frames
// at a time, each sum as the plain loop forms it; gives that number.
[[gnu::target("avx2")]] int32_t AddPairs(float* out, int32_t frames, float left, float right)
{
    const __m256 pair = _mm256_setr_ps(left, right, left, right, left, right, left, right);
    const int32_t count = frames - frames % 4;
    for (int32_t k = 0; k < count; k += 4) {
        _mm256_storeu_ps(out + 2 * k, _mm256_add_ps(_mm256_loadu_ps(out + 2 * k), pair));
    }
    return count;
}
#endif

// frames of a loop phase (see above), four at a time unless the scalar
// family is in use (or the target has no SSE2, as wasm32).
void MixLoopPhase(float* out, int32_t frames, const int16_t* data, LoopPhase& loop, float gainLeft,
                  float gainRight, [[maybe_unused]] bool wide)
{
    // A one-sample loop whose guard repeats its value: every position lies
    // between two equal values, where s = a + t x 0 = a, so every frame adds
    // the same two products (Mixer.ShortLoopsSoundEveryFrameWhereTheBoundaryRulesPutIt).
    const int64_t first = loop.start >> 32;
    if (loop.length == int64_t{1} << 32 && data[first] == data[first + 1]) {
        const float a = data[first];
        const float left = a * gainLeft;
        const float right = a * gainRight;
        int32_t k = 0;
#if defined(MIXER_AVX2)
        if (wide && (selectedKernel == MixKernel::AVX2 || selectedKernel == MixKernel::AVX512)) {
            k = AddPairs(out, frames, left, right);
        }
#endif
        for (; k < frames; ++k) {
            out[2 * k] += left;
            out[2 * k + 1] += right;
        }
        loop.phase = AdvancePhaseBy(loop, frames);
        return;
    }
    int64_t phase = loop.phase;
    int32_t k = 0;
#if defined(MIXER_QUADS)
    const Quad gains = MakeQuad(gainLeft, gainRight, gainLeft, gainRight);
    for (; wide && k + 4 <= frames; k += 4) {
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

// Clipping first gives the same result, the bounds being whole numbers.
// Then x + 1.5 x 2^23 - 1.5 x 2^23 leaves no fraction bits in the float's
// mantissa: the nearest integer, halfway cases to even, for |x| < 2^22.
inline int16_t ConvertOne(float value)
{
    constexpr float ROUNDER = 12582912.0f;
    const float clipped = std::max(-32768.0f, std::min(value, 32767.0f));
    return static_cast<int16_t>(static_cast<int32_t>((clipped + ROUNDER) - ROUNDER));
}

#if defined(__SSE2__)
// Eight values at once, as ConvertOne: minimum then maximum with the bounds
// in the operand order that keeps its answer for NaN (-32768), then the
// conversion in the default rounding, to nearest and halfway to even. The
// values are in range by then, so the saturating pack changes none.
inline void ConvertEight(int16_t* destination, const float* source)
{
    const __m128 low = _mm_set1_ps(-32768.0f);
    const __m128 high = _mm_set1_ps(32767.0f);
    const __m128 a = _mm_max_ps(_mm_min_ps(high, _mm_loadu_ps(source)), low);
    const __m128 b = _mm_max_ps(_mm_min_ps(high, _mm_loadu_ps(source + 4)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination),
                     _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b)));
}
#endif

#if defined(__wasm_simd128__)
// WebAssembly's 128-bit vectors, lane for lane as SSE2's: pmin (b, a) and
// pmax (b, a) are SSE2's min (a, b) and max (a, b), NaN and all; nearest then
// the saturating truncation is the conversion in the default rounding.
inline void ConvertEight(int16_t* destination, const float* source)
{
    const v128_t low = wasm_f32x4_splat(-32768.0f);
    const v128_t high = wasm_f32x4_splat(32767.0f);
    const v128_t a = wasm_f32x4_pmax(low, wasm_f32x4_pmin(wasm_v128_load(source), high));
    const v128_t b = wasm_f32x4_pmax(low, wasm_f32x4_pmin(wasm_v128_load(source + 4), high));
    wasm_v128_store(destination, wasm_i16x8_narrow_i32x4(wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(a)),
                                                         wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(b))));
}
#endif

#if defined(MIXER_QUADS)
// Converts count - count % 8 values and gives that number.
int32_t ConvertEights(int16_t* destination, const float* source, int32_t count)
{
    const int32_t converted = count - count % 8;
    for (int32_t k = 0; k < converted; k += 8) {
        ConvertEight(destination + k, source + k);
    }
    return converted;
}
#endif

#if defined(MIXER_AVX2)
// Sixteen at once, as ConvertEights; the pack works within each half of the
// register, so the 64-bit quarters are put back in order after it.
[[gnu::target("avx2")]] int32_t ConvertSixteens(int16_t* destination, const float* source, int32_t count)
{
    const __m256 low = _mm256_set1_ps(-32768.0f);
    const __m256 high = _mm256_set1_ps(32767.0f);
    const int32_t converted = count - count % 16;
    for (int32_t k = 0; k < converted; k += 16) {
        const __m256 a = _mm256_max_ps(_mm256_min_ps(high, _mm256_loadu_ps(source + k)), low);
        const __m256 b = _mm256_max_ps(_mm256_min_ps(high, _mm256_loadu_ps(source + k + 8)), low);
        const __m256i packed = _mm256_packs_epi32(_mm256_cvtps_epi32(a), _mm256_cvtps_epi32(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + k),
                            _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0)));
    }
    return converted;
}
#endif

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
    if (diffLeft == 0 && diffRight == 0) {
        // Steady: both steps 0 and no ramp, as below, without the divisions.
        voice.leftRampStep = 0.0f;
        voice.rightRampStep = 0.0f;
        voice.rampFramesLeft = 0;
        return;
    }
    const float unit = 1.0f / FullScale(voice);
    voice.leftRampStep = diffLeft == 0 ? 0.0f : static_cast<float>(diffLeft) * unit * ramp.reciprocal;
    voice.rightRampStep = diffRight == 0 ? 0.0f : static_cast<float>(diffRight) * unit * ramp.reciprocal;
    voice.rampFramesLeft = (diffLeft != 0 || diffRight != 0) ? ramp.frames : 0;
}

// What a voice's stretches need of its sample and step, read once per call:
// they change only when a boundary stops the voice, which ends the call. A
// voice inside a short forward loop plays from the loop's unrolled copy
// (UnrollShortLoop): there a position counts from the loop's start, the
// boundary lies at the copy's end, and it comes back by the loop's own
// length. The values are the loop's, repeated, so every frame reads what it
// would read in the sample, and a position differs from the sample's by
// whole loops only.
struct VoiceTrack {
    const Sample& sample;
    const int16_t* data;
    uint64_t step;
    int64_t origin;  // the sample's position of the track's 0
    int64_t loopStart;
    int64_t loopEnd;
    int64_t loopLength;
    bool unrolled;
};

VoiceTrack TrackOf(const MixVoice& voice, int64_t position)
{
    const Sample& sample = *voice.sample;
    const uint64_t step = (static_cast<uint64_t>(voice.step) << 32) | voice.stepFraction;
    const int64_t loopStart = static_cast<int64_t>(sample.loopStart) << 32;
    const int64_t loopLength = static_cast<int64_t>(sample.loopLength) << 32;
    const int64_t unrolledEnd = static_cast<int64_t>(sample.unrolledLength) << 32;
    // Where a run through the copy is still crossed every few frames, the
    // loop's phase serves better (EnterLoopPhase).
    if (sample.unrolled != nullptr && voice.direction != DIRECTION_BACKWARD && position >= loopStart &&
        position < loopStart + loopLength && static_cast<uint64_t>(unrolledEnd) / SHORT_LOOP_FRAMES >= step) {
        return VoiceTrack{sample, sample.unrolled, step, loopStart, 0, unrolledEnd, loopLength, true};
    }
    return VoiceTrack{sample, sample.data, step, 0, loopStart, loopStart + loopLength, loopLength, false};
}

// The sample's position of a track position: inside the first loop of the
// copy. The loop's length is a whole number of values, so whole loops are
// taken off by the integer part alone.
int64_t SamplePosition(const VoiceTrack& track, int64_t position)
{
    if (!track.unrolled) {
        return position;
    }
    const auto loops = static_cast<uint32_t>(position >> 32) / static_cast<uint32_t>(track.loopLength >> 32);
    return track.origin + position - static_cast<int64_t>(loops) * track.loopLength;
}

// Position reached or passed the loop end (forward) or start (backward).
// Repeated subtraction and repeated bouncing are done with one remainder each,
// so a huge step on a tiny loop costs the same as any other boundary.
void HandleBoundary(MixVoice& voice, const VoiceTrack& track, int64_t& position)
{
    const Sample& sample = track.sample;
    const int64_t loopStart = track.loopStart;
    const int64_t loopLength = track.loopLength;
    const int64_t loopEnd = track.loopEnd;
    if (sample.loopKind == LOOP_FORWARD && loopLength > 0) {
        // Subtracting loopLength k times until below loopEnd, k at least 1;
        // mostly once, without a division.
        const int64_t over = position - loopEnd;
        position = loopStart + (over < loopLength ? over : over % loopLength);
        return;
    }
    if (sample.loopKind == LOOP_PINGPONG && loopLength > 0) {
        // A bounce at the end maps x to 2 end - x - 2^-32, one at the start x to
        // 2 start - x (Mixer.PingPongBouncesAtExactEnds); a bounce at each end
        // moves a position by one period.
        const int64_t period = 2 * loopLength - 1;
        if (voice.direction != DIRECTION_BACKWARD) {
            int64_t over = position - loopEnd;
            if (over >= period) {
                over %= period;
            }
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

// ceil(distance / step) frames to the boundary (0 for distance 0) when that
// is at most frames, otherwise frames + 1: the boundary lies beyond them. The
// question ceil(d / s) <= frames, that is d <= frames x s, settles most runs
// without a division.
inline uint64_t FramesToBoundary(uint64_t distance, uint64_t step, int32_t frames)
{
    uint64_t reach = 0;
    if (!__builtin_mul_overflow(static_cast<uint64_t>(frames), step, &reach) && distance > reach) {
        return static_cast<uint64_t>(frames) + 1;
    }
    return (distance + step - 1) / step;
}

// Boundary distance (a 32.32 value, never negative) in the direction of travel.
inline int64_t Distance(const VoiceTrack& track, int64_t position, bool backward)
{
    return std::max<int64_t>(0, backward ? position - track.loopStart : track.loopEnd - position);
}

// Where a silent voice is frames later: the stretches and boundaries
// MixVoice1 would go through, each one multiplication instead of its frames,
// and a short loop's phase moved at once. Same positions, directions and stop.
int64_t AdvanceSilently(MixVoice& voice, const VoiceTrack& track, int64_t position, int32_t frames)
{
    while (true) {
        const bool backward = voice.direction == DIRECTION_BACKWARD;
        const uint64_t step = track.step;
        const uint64_t framesToBoundary =
            FramesToBoundary(static_cast<uint64_t>(Distance(track, position, backward)), step, frames);
        const auto run =
            static_cast<uint64_t>(std::min<uint64_t>(framesToBoundary, static_cast<uint64_t>(frames)));
        LoopPhase loop;
        if (run < static_cast<uint64_t>(frames) && !track.unrolled &&
            EnterLoopPhase(track.sample, position, backward, step, loop)) {
            loop.phase = AdvancePhaseBy(loop, frames);
            voice.direction =
                loop.pingPong && loop.phase >= loop.length ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
            return PhasePosition(loop, loop.phase);
        }
        // run x step is below distance + step: no overflow.
        const auto moved = static_cast<int64_t>(run * step);
        position = backward ? position - moved : position + moved;
        frames -= static_cast<int32_t>(run);
        if (run < framesToBoundary) {
            return position;
        }
        HandleBoundary(voice, track, position);
        if (voice.sample == nullptr || frames == 0) {
            return position;
        }
    }
}

// A stretch of a voice's frames that nothing interrupts: it runs to the end of
// the call, to the loop or sample boundary, or to the end of the volume ramp,
// whichever comes first; or it steps round a short loop to the end of the call;
// or, silent, it only moves to the end of the call.
enum class StretchKind {
    TO_CALL_END,
    TO_BOUNDARY,
    TO_RAMP_END,
    TO_LOOP_CROSSING,  // where the loop ends in the sample, inside its unrolled copy
    SHORT_LOOP,
    SILENT
};

struct Stretch {
    StretchKind kind;
    int32_t frames;
    LoopPhase loop;  // for SHORT_LOOP
};

// The voice's next stretch from position, with at most remaining frames. The
// ramp is set up already.
Stretch NextStretch(const MixVoice& voice, const VoiceTrack& track, int64_t position, int32_t remaining)
{
    if (voice.rampFramesLeft == 0 && voice.leftVolume == 0 && voice.rightVolume == 0) {
        // Both steady gains 0: every frame would add s x 0, which changes no
        // sum (at most the sign of a zero, and a cleared buffer holds no -0).
        // Pinned by Mixer.SilentVoicesMoveAsAudibleOnesAndAddNothing.
        return Stretch{StretchKind::SILENT, remaining, {}};
    }
    const bool backward = voice.direction == DIRECTION_BACKWARD;
    const uint64_t step = track.step;
    Stretch stretch{StretchKind::TO_CALL_END, remaining, {}};
    // A boundary exactly at the end of the call counts.
    const uint64_t framesToBoundary =
        FramesToBoundary(static_cast<uint64_t>(Distance(track, position, backward)), step, remaining);
    if (framesToBoundary <= static_cast<uint64_t>(remaining)) {
        stretch.kind = StretchKind::TO_BOUNDARY;
        stretch.frames = static_cast<int32_t>(framesToBoundary);
    }
    if (voice.rampFramesLeft == 0) {
        // Steady gains to the end of the call: no stretch would end early.
        if (stretch.frames < remaining && !track.unrolled &&
            EnterLoopPhase(track.sample, position, backward, step, stretch.loop)) {
            stretch.kind = StretchKind::SHORT_LOOP;
            stretch.frames = remaining;
        }
    } else {
        if (stretch.frames > voice.rampFramesLeft) {
            stretch.kind = StretchKind::TO_RAMP_END;
            stretch.frames = voice.rampFramesLeft;
        }
        if (track.unrolled) {
            // Under a ramp a run still ends where the loop in the sample ends,
            // as the boundary there would end it: each run's end rounds the
            // ramp's volumes (Mixer.UnrolledShortLoopsPlayAsTheLoopItself).
            const auto loops =
                static_cast<uint32_t>(position >> 32) / static_cast<uint32_t>(track.loopLength >> 32);
            const int64_t crossing = (static_cast<int64_t>(loops) + 1) * track.loopLength;
            const uint64_t toCrossing =
                FramesToBoundary(static_cast<uint64_t>(crossing - position), step, stretch.frames);
            if (crossing < track.loopEnd && toCrossing < static_cast<uint64_t>(stretch.frames)) {
                stretch.kind = StretchKind::TO_LOOP_CROSSING;
                stretch.frames = static_cast<int32_t>(toCrossing);
            }
        }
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

// A voice's gains for one call: its targets and scale change only between
// calls (the voice update runs between them).
struct VoiceGains {
    float rampScale;  // the full scale of the 8.8 current volumes
    float steadyLeft;
    float steadyRight;
};

VoiceGains GainsOf(const MixVoice& voice)
{
    const float fullScale = FullScale(voice);
    return VoiceGains{fullScale * 256.0f, static_cast<float>(voice.leftVolume) / fullScale,
                      static_cast<float>(voice.rightVolume) / fullScale};
}

// Adds the stretch into out (a silent one adds nothing); gives the position
// after it.
int64_t MixStretch(MixVoice& voice, const VoiceTrack& track, const VoiceGains& gains, const Stretch& stretch,
                   int64_t position, float* out)
{
    if (stretch.kind == StretchKind::SILENT) {
        return AdvanceSilently(voice, track, position, stretch.frames);
    }
    const float rampScale = gains.rampScale;
    const float steadyLeft = gains.steadyLeft;
    const float steadyRight = gains.steadyRight;
    if (stretch.kind == StretchKind::SHORT_LOOP) {
        LoopPhase loop = stretch.loop;
        MixLoopPhase(out, stretch.frames, track.data, loop, steadyLeft, steadyRight,
                     selectedKernel != MixKernel::SCALAR);
        voice.direction = loop.pingPong && loop.phase >= loop.length ? DIRECTION_BACKWARD : DIRECTION_FORWARD;
        return PhasePosition(loop, loop.phase);
    }
    const bool ramping = voice.rampFramesLeft > 0;
    const bool backward = voice.direction == DIRECTION_BACKWARD;
    MixRun mix;
    mix.position = position;
    mix.step = track.step;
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
    (*kernels)[ramping][backward](out, stretch.frames, track.data, mix);
    if (ramping) {
        CarryRamp(voice, mix, stretch.frames, rampScale);
    }
    return mix.position;
}

// The voice's next frameCount frames, stretch by stretch; a voice whose sample
// ends gives nothing to the rest. A ramp running over frame edge ends a
// stretch there, as the end of a call would end it.
void MixVoice1(MixVoice& voice, const VolumeRamp& ramp, float* out, int32_t frameCount, int32_t edge)
{
    const int64_t start = JoinPosition(voice.position, voice.positionFraction);
    const VoiceTrack track = TrackOf(voice, start);
    const VoiceGains gains = GainsOf(voice);
    int64_t position = start - track.origin;
    int32_t remaining = frameCount;
    while (remaining > 0 && voice.sample != nullptr) {
        SetUpRamp(voice, ramp);
        Stretch stretch = NextStretch(voice, track, position, remaining);
        const int32_t done = frameCount - remaining;
        if (voice.rampFramesLeft > 0 && done < edge && done + stretch.frames > edge) {
            stretch.kind = StretchKind::TO_RAMP_END;
            stretch.frames = edge - done;
        }
        position = MixStretch(voice, track, gains, stretch, position, out);
        out += 2 * stretch.frames;
        remaining -= stretch.frames;
        if (stretch.kind == StretchKind::TO_BOUNDARY) {
            HandleBoundary(voice, track, position);
        }
    }
    SplitPosition(voice.sample == nullptr ? 0 : SamplePosition(track, position), voice.position,
                  voice.positionFraction);
}

}  // namespace

bool UnrollShortLoop(Sample& sample)
{
    std::free(sample.unrolled);
    sample.unrolled = nullptr;
    sample.unrolledLength = 0;
    const uint32_t loopLength = sample.loopLength;
    // A loop of one value sounds that value on every frame (its guard repeats
    // it), which the loop's phase adds without stepping at all.
    if (sample.loopKind != LOOP_FORWARD || sample.data == nullptr || loopLength < 2 ||
        loopLength >= UNROLLED_LOOP_VALUES) {
        return false;
    }
    const uint32_t length = (UNROLLED_LOOP_VALUES + loopLength - 1) / loopLength * loopLength;
    auto* values = static_cast<int16_t*>(std::malloc((size_t{length} + 8) * sizeof(int16_t)));
    if (values == nullptr) {
        return false;
    }
    // The loop over and over; the value after the last is the loop's first,
    // the guard the sample has after its loop too.
    const int16_t* loop = sample.data + sample.loopStart;
    for (uint32_t k = 0; k < length + 8; ++k) {
        values[k] = loop[k % loopLength];
    }
    sample.unrolled = values;
    sample.unrolledLength = length;
    return true;
}

// Without the library call: a float and a half is exact as a double, and the
// conversion truncates toward 0.
int32_t RoundToInt(float value)
{
    const double v = value;
    return v >= 0.0 ? static_cast<int32_t>(static_cast<int64_t>(v + 0.5))
                    : -static_cast<int32_t>(static_cast<int64_t>(0.5 - v));
}

VolumeRamp RampForRate(int32_t mixRate, int32_t framesAt44100)
{
    // At least one frame, so the reciprocal stays finite at any rate.
    const int32_t frames =
        std::max<int32_t>(1, static_cast<int32_t>(int64_t{mixRate} * framesAt44100 / 44100));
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
    MixVoicesAcross(voices, ramp, destination, frameCount, frameCount);
}

void MixVoicesAcross(MixVoice (&voices)[VOICE_COUNT], const VolumeRamp& ramp, float* destination,
                     int32_t frameCount, int32_t edge)
{
    if (frameCount < 1 || destination == nullptr) {
        return;
    }
    for (MixVoice& voice : voices) {
        if (voice.sample != nullptr) {
            MixVoice1(voice, ramp, destination, frameCount, edge);
        }
    }
}

bool MixKernelAvailable(MixKernel kernel)
{
    switch (kernel) {
    case MixKernel::SCALAR:
        return true;
    case MixKernel::SSE2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    case MixKernel::SIMD128:
#if defined(__wasm_simd128__)
        return true;
#else
        return false;
#endif
    case MixKernel::AVX2:
#if defined(MIXER_AVX2)
        // Also asks whether the system saves the AVX registers.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2");
#else
        return false;
#endif
    case MixKernel::AVX512:
#if defined(MIXER_AVX2)
        // The family's longer runs use the AVX2 loops as well.
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
               __builtin_cpu_supports("avx512bw");
#else
        return false;
#endif
    }
    return false;
}

bool SelectMixKernel(MixKernel kernel)
{
    if (!MixKernelAvailable(kernel)) {
        return false;
    }
    selectedKernel = kernel;
    kernels = TableOf(kernel);
    return true;
}

MixKernel SelectedMixKernel()
{
    return selectedKernel;
}

const char* MixKernelName(MixKernel kernel)
{
    switch (kernel) {
    case MixKernel::SCALAR:
        return "scalar";
    case MixKernel::SSE2:
        return "sse2";
    case MixKernel::AVX2:
        return "avx2";
    case MixKernel::AVX512:
        return "avx512";
    case MixKernel::SIMD128:
        return "simd128";
    }
    return "?";
}

void ConvertToPcm16(int16_t* destination, const float* source, int32_t frameCount)
{
    if (frameCount <= 0 || destination == nullptr || source == nullptr) {
        return;
    }
    const int32_t count = 2 * frameCount;
    int32_t k = 0;
#if defined(MIXER_AVX2)
    if (selectedKernel == MixKernel::AVX2 || selectedKernel == MixKernel::AVX512) {
        k = ConvertSixteens(destination, source, count);
    }
#endif
#if defined(MIXER_QUADS)
    if (selectedKernel != MixKernel::SCALAR) {
        k += ConvertEights(destination + k, source + k, count - k);
    }
#endif
    for (; k < count; ++k) {
        destination[k] = ConvertOne(source[k]);
    }
}

void MixRunFast(float* out, int32_t frames, const int16_t* data, MixRun& run, bool ramping, bool backward)
{
    (*kernels)[ramping][backward](out, frames, data, run);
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
