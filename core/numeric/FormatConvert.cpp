// Block conversions between 16-bit samples and floats, four samples per vector step.
//
// NEON has the exact operations: fixed-point conversion in, and a float-to-integer
// conversion that truncates, saturates and maps NaN to 0, followed by a saturating narrow.
// SSE2's conversion gives 0x80000000 for NaN and out-of-range values, so the x86 form
// maps NaN to 0 and clamps to the 16-bit range before truncating, which gives the same
// integers.

#include "FormatConvert.h"

#if defined(__ARM_NEON)
#include <arm_neon.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#else
#error "the conversions need NEON or SSE2"
#endif

namespace {
constexpr float kAudioScale = 32768.0f;
constexpr float kAnalogScale = 65536.0f;
constexpr int kGroup = 4;

// Samples in whole groups of four; a negative count converts nothing.
inline unsigned groupedCount(int count) TARN_NONBLOCKING {
    return count <= 0 ? 0u : static_cast<unsigned>(count) & ~static_cast<unsigned>(kGroup - 1);
}

#if defined(__ARM_NEON)
inline void audioToFloat(const int16_t* source, float* destination) TARN_NONBLOCKING {
    vst1q_f32(destination, vcvtq_n_f32_s32(vmovl_s16(vld1_s16(source)), 15));
}

inline void analogToFloat(const uint16_t* source, float* destination) TARN_NONBLOCKING {
    vst1q_f32(destination, vcvtq_n_f32_u32(vmovl_u16(vld1_u16(source)), 16));
}

inline void floatToAudio(const float* source, int16_t* destination) TARN_NONBLOCKING {
    int32x4_t wide = vcvtq_s32_f32(vmulq_f32(vld1q_f32(source), vdupq_n_f32(kAudioScale)));
    vst1_s16(destination, vqmovn_s32(wide));
}

inline void floatToAnalog(const float* source, uint16_t* destination) TARN_NONBLOCKING {
    uint32x4_t wide = vcvtq_u32_f32(vmulq_f32(vld1q_f32(source), vdupq_n_f32(kAnalogScale)));
    vst1_u16(destination, vqmovn_u32(wide));
}
#else
inline __m128i loadFour16(const void* source) TARN_NONBLOCKING {
    return _mm_loadl_epi64(static_cast<const __m128i*>(source));
}

inline void storeFour16(void* destination, __m128i packed) TARN_NONBLOCKING {
    _mm_storel_epi64(static_cast<__m128i*>(destination), packed);
}

// x × scale with NaN replaced by 0, clamped to [low, high].
inline __m128 scaledClamped(const float* source, float scale, float low,
                            float high) TARN_NONBLOCKING {
    __m128 x = _mm_mul_ps(_mm_loadu_ps(source), _mm_set1_ps(scale));
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    return _mm_min_ps(_mm_max_ps(x, _mm_set1_ps(low)), _mm_set1_ps(high));
}

inline void audioToFloat(const int16_t* source, float* destination) TARN_NONBLOCKING {
    __m128i x = loadFour16(source);
    __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    _mm_storeu_ps(destination, _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / kAudioScale)));
}

inline void analogToFloat(const uint16_t* source, float* destination) TARN_NONBLOCKING {
    __m128i wide = _mm_unpacklo_epi16(loadFour16(source), _mm_setzero_si128());
    _mm_storeu_ps(destination, _mm_mul_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(1.0f / kAnalogScale)));
}

inline void floatToAudio(const float* source, int16_t* destination) TARN_NONBLOCKING {
    __m128i wide = _mm_cvttps_epi32(scaledClamped(source, kAudioScale, -32768.0f, 32767.0f));
    storeFour16(destination, _mm_packs_epi32(wide, wide));
}

inline void floatToAnalog(const float* source, uint16_t* destination) TARN_NONBLOCKING {
    __m128i wide = _mm_cvttps_epi32(scaledClamped(source, kAnalogScale, 0.0f, 65535.0f));
    // 0 … 65535 sign-extended from 16 bits survives the signed pack with its bits intact.
    wide = _mm_srai_epi32(_mm_slli_epi32(wide, 16), 16);
    storeFour16(destination, _mm_packs_epi32(wide, wide));
}
#endif

template <typename From, typename To, typename ConvertFour>
inline void convertGroups(int count, const From* source, To* destination,
                          ConvertFour convertFour) TARN_NONBLOCKING {
    for (unsigned n = groupedCount(count); n != 0; n -= kGroup) {
        convertFour(source, destination);
        source += kGroup;
        destination += kGroup;
    }
}
} // namespace

extern "C" void int16_to_float_audio(int count, const int16_t* source,
                                     float* destination) TARN_NONBLOCKING {
    convertGroups(count, source, destination, audioToFloat);
}

extern "C" void int16_to_float_analog(int count, const uint16_t* source,
                                      float* destination) TARN_NONBLOCKING {
    convertGroups(count, source, destination, analogToFloat);
}

extern "C" void float_to_int16_audio(int count, const float* source,
                                     int16_t* destination) TARN_NONBLOCKING {
    convertGroups(count, source, destination, floatToAudio);
}

extern "C" void float_to_int16_analog(int count, const float* source,
                                      uint16_t* destination) TARN_NONBLOCKING {
    convertGroups(count, source, destination, floatToAnalog);
}
