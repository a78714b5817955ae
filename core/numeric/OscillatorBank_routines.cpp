// The oscillator bank, one group of four oscillators at a time, each lane one oscillator.
//
// The algorithm is written once over a handful of four-lane operations; the NEON and SSE2
// forms of those operations give the same bits. SSE2 has no unsigned conversions, so its
// float-to-unsigned conversion is built to match NEON's (truncating, negatives and NaN to
// 0, saturating at 2^32 − 1) and its unsigned-to-float conversion rounds once, as NEON's.

#include "OscillatorBank_routines.h"

#include <stdint.h>

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#else
#error "the oscillator bank needs NEON or SSE2"
#endif

namespace {
constexpr int kLanes = 4;

#if defined(__ARM_NEON)
using Floats = float32x4_t;
using Indices = uint32x4_t;

inline Floats load(const float* p) TARN_NONBLOCKING {
    return vld1q_f32(p);
}
inline void store(float* p, Floats v) TARN_NONBLOCKING {
    vst1q_f32(p, v);
}
inline Floats add(Floats a, Floats b) TARN_NONBLOCKING {
    return vaddq_f32(a, b);
}
inline Floats sub(Floats a, Floats b) TARN_NONBLOCKING {
    return vsubq_f32(a, b);
}
inline Floats mul(Floats a, Floats b) TARN_NONBLOCKING {
    return vmulq_f32(a, b);
}
inline Floats splat(float x) TARN_NONBLOCKING {
    return vdupq_n_f32(x);
}
inline Indices truncateToUnsigned(Floats v) TARN_NONBLOCKING {
    return vcvtq_u32_f32(v);
}
inline Floats toFloat(Indices v) TARN_NONBLOCKING {
    return vcvtq_f32_u32(v);
}
// The integer part of the phase, as unsigned, AND mask, as a float.
inline Floats wrapOffset(Floats phase, uint32_t mask) TARN_NONBLOCKING {
    return toFloat(vandq_u32(truncateToUnsigned(phase), vdupq_n_u32(mask)));
}
inline void storeIndices(uint32_t* p, Indices v) TARN_NONBLOCKING {
    vst1q_u32(p, v);
}
#else
using Floats = __m128;
using Indices = __m128i;

inline Floats load(const float* p) TARN_NONBLOCKING {
    return _mm_loadu_ps(p);
}
inline void store(float* p, Floats v) TARN_NONBLOCKING {
    _mm_storeu_ps(p, v);
}
inline Floats add(Floats a, Floats b) TARN_NONBLOCKING {
    return _mm_add_ps(a, b);
}
inline Floats sub(Floats a, Floats b) TARN_NONBLOCKING {
    return _mm_sub_ps(a, b);
}
inline Floats mul(Floats a, Floats b) TARN_NONBLOCKING {
    return _mm_mul_ps(a, b);
}
inline Floats splat(float x) TARN_NONBLOCKING {
    return _mm_set1_ps(x);
}

inline Indices truncateToUnsigned(Floats v) TARN_NONBLOCKING {
    const Floats two31 = _mm_set1_ps(2147483648.0f);
    v = _mm_max_ps(v, _mm_setzero_ps());  // negatives and NaN -> 0: maxps returns its 2nd operand
    Floats high = _mm_cmpge_ps(v, two31); // lanes needing the top bit
    Floats reduced = _mm_sub_ps(v, _mm_and_ps(high, two31));
    Indices result =
        _mm_xor_si128(_mm_cvttps_epi32(reduced), _mm_slli_epi32(_mm_castps_si128(high), 31));
    Floats overflow = _mm_cmpge_ps(v, _mm_set1_ps(4294967296.0f));
    return _mm_or_si128(result, _mm_castps_si128(overflow));
}

// hi × 65536 and lo are exact, so their sum is rounded once.
inline Floats toFloat(Indices v) TARN_NONBLOCKING {
    Floats high = _mm_cvtepi32_ps(_mm_srli_epi32(v, 16));
    Floats low = _mm_cvtepi32_ps(_mm_and_si128(v, _mm_set1_epi32(0xffff)));
    return _mm_add_ps(_mm_mul_ps(high, _mm_set1_ps(65536.0f)), low);
}

// The integer part of the phase, as unsigned, AND mask, as a float. Phases in [0, 2^31)
// with a mask below 2^31 take the signed conversions, which agree there and are quicker.
inline Floats wrapOffset(Floats phase, uint32_t mask) TARN_NONBLOCKING {
    const Indices maskBits = _mm_set1_epi32(static_cast<int>(mask));
    Floats signedRange = _mm_and_ps(_mm_cmpge_ps(phase, _mm_setzero_ps()),
                                    _mm_cmplt_ps(phase, _mm_set1_ps(2147483648.0f)));
    if (mask < 0x80000000u && _mm_movemask_ps(signedRange) == 0xf)
        return _mm_cvtepi32_ps(_mm_and_si128(_mm_cvttps_epi32(phase), maskBits));
    return toFloat(_mm_and_si128(truncateToUnsigned(phase), maskBits));
}
inline void storeIndices(uint32_t* p, Indices v) TARN_NONBLOCKING {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
#endif

// One group of four oscillators over the whole block; its state stays in registers.
void renderGroup(int frameCount, float* output, uint32_t phaseMask, float* phases,
                 float* increments, float* amplitudes, const float* incrementSteps,
                 const float* amplitudeSteps, const float* table) TARN_NONBLOCKING {
    Floats phase = load(phases);
    Floats increment = load(increments);
    Floats amplitude = load(amplitudes);
    const Floats incrementStep = load(incrementSteps);
    const Floats amplitudeStep = load(amplitudeSteps);
    const Floats one = splat(1.0f);

    for (int n = 0; n < frameCount; ++n) {
        Indices index = truncateToUnsigned(phase);
        Floats fraction = sub(phase, toFloat(index));

        alignas(16) uint32_t lane[kLanes];
        alignas(16) float here[kLanes];
        alignas(16) float next[kLanes];
        storeIndices(lane, index);
        for (int k = 0; k < kLanes; ++k) {
            here[k] = table[lane[k]];
            next[k] = table[lane[k] + 1];
        }
        Floats value = add(mul(load(here), sub(one, fraction)), mul(load(next), fraction));

        phase = add(phase, increment);
        increment = add(increment, incrementStep);
        value = mul(value, amplitude);
        amplitude = add(amplitude, amplitudeStep);
        phase = sub(phase, wrapOffset(phase, phaseMask));

        alignas(16) float v[kLanes];
        store(v, value);
        output[n] = output[n] + ((v[0] + v[1]) + (v[2] + v[3]));
    }

    store(phases, phase);
    store(increments, increment);
    store(amplitudes, amplitude);
}
} // namespace

extern "C" void oscillator_bank_neon(int frameCount, float* output, int oscillatorCount,
                                     int phaseMask, float* phases, float* increments,
                                     float* amplitudes, const float* incrementSteps,
                                     const float* amplitudeSteps,
                                     const float* table) TARN_NONBLOCKING {
    if (frameCount <= 0)
        return;
    for (int first = 0; first + kLanes <= oscillatorCount; first += kLanes)
        renderGroup(frameCount, output, static_cast<uint32_t>(phaseMask), phases + first,
                    increments + first, amplitudes + first, incrementSteps + first,
                    amplitudeSteps + first, table);
}
