/* Additive synthesis: a bank of wavetable oscillators rendered four at a time, with
 * per-frame ramps of frequency and amplitude. For effects; the runtime does not call it.
 */
#ifndef QUELL_API_OSCILLATOR_BANK_ROUTINES_H
#define QUELL_API_OSCILLATOR_BANK_ROUTINES_H

#include "RealtimeSafe.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Adds frameCount frames of the oscillators' sum to output (accumulates, never overwrites).
 *
 * Oscillator k reads table at phases[k] (in table entries, interpolating linearly with the
 * next entry, so table needs one entry beyond the largest integer phase reached), advances
 * its phase by increments[k] and its increment by incrementSteps[k] per frame, and is
 * scaled by amplitudes[k], which moves by amplitudeSteps[k] per frame. After each frame a
 * phase loses (its integer part AND phaseMask): with a power-of-two table length N passed
 * as phaseMask, a phase kept below 2N wraps back by N once it passes N.
 *
 * Oscillators are taken in groups of four; only whole groups are rendered, so up to three
 * trailing oscillators are left untouched and fewer than four, or frameCount 0 or below,
 * render nothing. The new phases, increments and amplitudes are stored back; the step
 * arrays are only read. Results are the same bits on ARM (NEON) and x86-64 (SSE2) as long
 * as no value in the computation is subnormal (NEON flushes those to zero).
 */
void oscillator_bank_neon(int frameCount, float* output, int oscillatorCount, int phaseMask,
                          float* phases, float* increments, float* amplitudes,
                          const float* incrementSteps, const float* amplitudeSteps,
                          const float* table) TARN_NONBLOCKING;

#ifdef __cplusplus
}
#endif

#endif
