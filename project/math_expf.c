/* The exponential splits x into k ln 2 + r with |r| < ln 2, evaluates e^r with a
 * degree-7 polynomial in a fixed order of single-precision operations and scales by 2^k
 * by adding k to the exponent field. Every entry point performs the same operations in the
 * same order, so they agree bit for bit; the vector forms only run the four first-degree
 * pieces of the polynomial side by side. */
#include "math_expf.h"

#include <float.h>
#include <string.h>

#if defined(__ARM_NEON) || defined(__ARM_NEON__)
#include <arm_neon.h>
#define QUELL_EXPF_NEON 1
#endif

const float __expf_rng[2] = {1.4426950f, 0.6931472f};
const float __expf_lut[8] = {1.0f,       0.04165989f,  0.5000006f, 0.0014122663f,
                             1.0000001f, 0.008336937f, 0.1666657f, 0.00019578093f};

/* Outside this range 2^k leaves the exponent field. */
static const float kExpfLowestArgument = -87.0f;
static const float kExpfHighestArgument = 88.0f;
/* An enumerator, not a const variable: vshl_n_s32 takes it as an immediate, which C accepts
 * only from a constant expression (an unoptimised build does not fold the variable). */
enum { kExponentShift = 23 };

static inline uint32_t float_bits(float x) TARN_NONBLOCKING {
    uint32_t bits;
    memcpy(&bits, &x, sizeof bits);
    return bits;
}

static inline float bits_float(uint32_t bits) TARN_NONBLOCKING {
    float x;
    memcpy(&x, &bits, sizeof x);
    return x;
}

/* Handles the arguments the polynomial cannot: returns 1 with *result set for them. */
static inline int expf_out_of_range(float x, float* result) TARN_NONBLOCKING {
    if (x != x) {
        *result = x;
        return 1;
    }
    if (x < kExpfLowestArgument) {
        *result = 0.0f;
        return 1;
    }
    if (x > kExpfHighestArgument) {
        *result = FLT_MAX;
        return 1;
    }
    return 0;
}

static inline float scale_by_power_of_two(float p, int32_t k) TARN_NONBLOCKING {
    return bits_float(float_bits(p) + ((uint32_t)k << kExponentShift));
}

/* x = k ln 2 + r, k truncated toward zero. */
static inline float reduce_argument(float x, int32_t* k) TARN_NONBLOCKING {
    *k = (int32_t)(x * __expf_rng[0]);
    return x - (float)*k * __expf_rng[1];
}

float expf_c(float x) TARN_NONBLOCKING {
    float result;
    if (expf_out_of_range(x, &result))
        return result;
    int32_t k;
    float r = reduce_argument(x, &k);
    float a = __expf_lut[0] + __expf_lut[4] * r;
    float c = __expf_lut[2] + __expf_lut[6] * r;
    float b = __expf_lut[1] + __expf_lut[5] * r;
    float d = __expf_lut[3] + __expf_lut[7] * r;
    float r2 = r * r;
    float r4 = r2 * r2;
    float p = (a + c * r2) + r4 * (b + d * r2);
    return scale_by_power_of_two(p, k);
}

#ifdef QUELL_EXPF_NEON

float expf_neon_hfp(float x) TARN_NONBLOCKING {
    float result;
    if (expf_out_of_range(x, &result))
        return result;
    float32x2_t xv = vdup_n_f32(x);
    int32x2_t k = vcvt_s32_f32(vmul_n_f32(xv, __expf_rng[0]));
    float32x2_t r = vsub_f32(xv, vmul_n_f32(vcvt_f32_s32(k), __expf_rng[1]));
    /* {a, b, c, d} = low half of the table + high half * r */
    float32x4_t pieces = vaddq_f32(vld1q_f32(__expf_lut),
                                   vmulq_n_f32(vld1q_f32(__expf_lut + 4), vget_lane_f32(r, 0)));
    float32x2_t r2 = vmul_f32(r, r);
    float32x2_t r4 = vmul_f32(r2, r2);
    /* {a + c r2, b + d r2} */
    float32x2_t halves = vadd_f32(vget_low_f32(pieces), vmul_f32(vget_high_f32(pieces), r2));
    float32x2_t p = vadd_f32(halves, vmul_f32(r4, vdup_lane_f32(halves, 1)));
    int32x2_t bits = vadd_s32(vreinterpret_s32_f32(p), vshl_n_s32(k, kExponentShift));
    return vget_lane_f32(vreinterpret_f32_s32(bits), 0);
}

#else

typedef float float4 __attribute__((vector_size(16)));
typedef float float2 __attribute__((vector_size(8)));

float expf_neon_hfp(float x) TARN_NONBLOCKING {
    float result;
    if (expf_out_of_range(x, &result))
        return result;
    int32_t k;
    float r = reduce_argument(x, &k);
    float4 low, high;
    memcpy(&low, __expf_lut, sizeof low);
    memcpy(&high, __expf_lut + 4, sizeof high);
    /* {a, b, c, d} */
    float4 pieces = low + high * r;
    float r2 = r * r;
    float r4 = r2 * r2;
    /* {a + c r2, b + d r2} */
    float2 halves = (float2){pieces[0], pieces[1]} + (float2){pieces[2], pieces[3]} * r2;
    float p = halves[0] + r4 * halves[1];
    return scale_by_power_of_two(p, k);
}

#endif

uint32_t expf_neon_sfp(uint32_t x_bits) TARN_NONBLOCKING {
    return float_bits(expf_neon_hfp(bits_float(x_bits)));
}
