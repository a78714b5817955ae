/* Block conversions between the 16-bit samples the converters exchange and the floats an
 * effect works on, with the block loop's scaling: audio is signed with full scale ±32768,
 * analog is unsigned with full scale 65536.
 *
 * Each routine converts the first count rounded down to a multiple of four samples, four at
 * a time with vector instructions; up to three trailing samples are left untouched, and a
 * count of 0 or below converts nothing. Results are the same bits on ARM (NEON) and x86-64
 * (SSE2), whatever the floating-point mode.
 */
#ifndef QUELL_API_FORMAT_CONVERT_H
#define QUELL_API_FORMAT_CONVERT_H

#include "RealtimeSafe.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* destination[i] = source[i] / 32768, exactly. */
void int16_to_float_audio(int count, const int16_t* source, float* destination) TARN_NONBLOCKING;

/* destination[i] = source[i] / 65536, exactly. */
void int16_to_float_analog(int count, const uint16_t* source, float* destination) TARN_NONBLOCKING;

/* source[i] × 32768 rounded toward zero and saturated to −32768 … 32767; NaN gives 0. */
void float_to_int16_audio(int count, const float* source, int16_t* destination) TARN_NONBLOCKING;

/* source[i] × 65536 rounded toward zero and saturated to 0 … 65535; negatives and NaN give 0. */
void float_to_int16_analog(int count, const float* source, uint16_t* destination) TARN_NONBLOCKING;

#ifdef __cplusplus
}
#endif

#endif
