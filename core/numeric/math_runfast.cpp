// RunFast on and off for the calling thread. On ARM the bits live in FPSCR; on x86-64
// they are mapped onto MXCSR as include/math_runfast.h describes.

#include "math_runfast.h"

#if defined(__arm__) && defined(__ARM_FP)
namespace {
uint32_t fpscr() {
    uint32_t value;
    asm volatile("vmrs %0, fpscr" : "=r"(value) : : "memory");
    return value;
}

void setFpscr(uint32_t value) {
    asm volatile("vmsr fpscr, %0" : : "r"(value) : "memory");
}
} // namespace

extern "C" void enable_runfast(void) {
    setFpscr(fpscr() | TARN_FPSCR_RUNFAST);
}
extern "C" void disable_runfast(void) {
    setFpscr(fpscr() & ~TARN_FPSCR_RUNFAST);
}
extern "C" uint32_t read_fpscr(void) {
    return fpscr();
}

#elif defined(__SSE2__)
#include <xmmintrin.h>

namespace {
// MXCSR flush-to-zero and denormals-are-zero.
constexpr uint32_t kMxcsrFtz = 1u << 15;
constexpr uint32_t kMxcsrDaz = 1u << 6;
} // namespace

extern "C" void enable_runfast(void) {
    _mm_setcsr(_mm_getcsr() | kMxcsrFtz | kMxcsrDaz);
}
extern "C" void disable_runfast(void) {
    _mm_setcsr(_mm_getcsr() & ~(kMxcsrFtz | kMxcsrDaz));
}

extern "C" uint32_t read_fpscr(void) {
    uint32_t mxcsr = _mm_getcsr();
    return ((mxcsr & kMxcsrFtz) ? TARN_FPSCR_FZ : 0u) | ((mxcsr & kMxcsrDaz) ? TARN_FPSCR_DN : 0u);
}

#else
#error "RunFast needs an ARM VFP unit or SSE2"
#endif

extern "C" int is_runfast(void) {
    return (read_fpscr() & TARN_FPSCR_RUNFAST) == TARN_FPSCR_RUNFAST ? 1 : 0;
}
