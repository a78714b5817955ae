/* The floating-point mode switch. RunFast flushes subnormal numbers to zero (and, on ARM,
 * gives the default NaN), which keeps the vector unit on its fast path. The runtime turns
 * it on for the process in Tarn_initAudio, before any task exists (tasks inherit the
 * mode of the thread that creates them), and off in Tarn_cleanupAudio. The mode belongs to
 * the calling thread.
 *
 * The bits are those of the ARM FPSCR: bit 24 FZ (flush to zero) and bit 25 DN (default
 * NaN). On ARM the routines read and write FPSCR itself. On x86-64 they work on MXCSR and
 * present it in FPSCR form, so that callers and tests mean the same on both:
 *   FPSCR bit 24 (FZ) <-> MXCSR bit 15 (FTZ, subnormal results flushed to zero)
 *   FPSCR bit 25 (DN) <-> MXCSR bit 6  (DAZ, subnormal operands read as zero)
 * enable_runfast sets FTZ and DAZ, which together give ARM's flush-to-zero; x86 has no
 * default-NaN mode, so NaN payloads still propagate there. read_fpscr reports bits 24 and
 * 25 only; its other bits read 0 on x86-64. enable_runfast and disable_runfast leave every
 * other bit of the register unchanged on both.
 */
#ifndef QUELL_API_MATH_RUNFAST_H
#define QUELL_API_MATH_RUNFAST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TARN_FPSCR_FZ (1u << 24)
#define TARN_FPSCR_DN (1u << 25)
#define TARN_FPSCR_RUNFAST (TARN_FPSCR_FZ | TARN_FPSCR_DN)

void enable_runfast(void);
void disable_runfast(void);
uint32_t read_fpscr(void);
/* 1 when both FZ and DN are set, else 0. */
int is_runfast(void);

#ifdef __cplusplus
}
#endif

#endif
