/* Fast single-precision exponential for the compressor's per-sample gain.
 *
 * One polynomial approximation of e^x behind three entry points that return identical
 * bits: a scalar form, a vector form (NEON on ARM, compiler vector extensions elsewhere)
 * and the vector form for soft-float callers that pass and receive bit patterns.
 * Arguments below -87 give 0, above 88 the largest finite float; NaN is returned as is.
 * Relative error against e^x: about 2e-7 for |x| <= 8, up to about 1.1e-6 near |x| = 20.
 */
#ifndef QUELL_PROJECT_MATH_EXPF_H
#define QUELL_PROJECT_MATH_EXPF_H

#include "RealtimeSafe.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* {log2(e), ln 2} */
extern const float __expf_rng[2];
/* The polynomial's coefficients, interleaved so that one vector multiply-add gives its
 * four first-degree pieces: {c0, c4, c2, c6, c1, c5, c3, c7}. */
extern const float __expf_lut[8];

float expf_c(float x) TARN_NONBLOCKING;
float expf_neon_hfp(float x) TARN_NONBLOCKING;
uint32_t expf_neon_sfp(uint32_t x_bits) TARN_NONBLOCKING;

#ifdef __cplusplus
}
#endif

#endif
