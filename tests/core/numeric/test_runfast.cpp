// RunFast on and off: the two FPSCR bits as the routines report them, the other bits left
// alone, and subnormal numbers flushed to zero while it is on.

#include "math_runfast.h"

#include <gtest/gtest.h>

#include <thread>

#if defined(__SSE2__) && !defined(__arm__)
#include <xmmintrin.h>
#endif

namespace {
// Stops the compiler from folding the arithmetic at build time.
volatile float gSmallNormal = 1e-37f;
volatile float gSubnormal = 1e-40f;
volatile float gThree = 3.0f;

class RunFast : public ::testing::Test {
protected:
    void TearDown() override { disable_runfast(); }
};

TEST_F(RunFast, EnableAndDisableSwitchBothBits) {
    disable_runfast();
    EXPECT_EQ(is_runfast(), 0);
    EXPECT_EQ(read_fpscr() & TARN_FPSCR_RUNFAST, 0u);

    enable_runfast();
    EXPECT_EQ(is_runfast(), 1);
    EXPECT_EQ(read_fpscr() & TARN_FPSCR_RUNFAST, TARN_FPSCR_RUNFAST);

    enable_runfast();
    EXPECT_EQ(is_runfast(), 1);

    disable_runfast();
    EXPECT_EQ(is_runfast(), 0);
    EXPECT_EQ(read_fpscr() & TARN_FPSCR_RUNFAST, 0u);
}

TEST_F(RunFast, LeavesTheOtherBitsAlone) {
    volatile float inexact = 1.0f / gThree; // raises the cumulative inexact flag
    (void)inexact;
    const uint32_t others = read_fpscr() & ~TARN_FPSCR_RUNFAST;
    enable_runfast();
    EXPECT_EQ(read_fpscr() & ~TARN_FPSCR_RUNFAST, others);
    disable_runfast();
    EXPECT_EQ(read_fpscr() & ~TARN_FPSCR_RUNFAST, others);
}

#if defined(__SSE2__) && !defined(__arm__)
// FPSCR bits 24 and 25 map to MXCSR's FTZ (bit 15) and DAZ (bit 6); the rest of MXCSR,
// here the rounding mode, is kept.
TEST_F(RunFast, MapsOntoFtzAndDazInMxcsr) {
    constexpr uint32_t kFtz = 1u << 15, kDaz = 1u << 6;
    const uint32_t saved = _mm_getcsr();
    _mm_setcsr((saved & ~(kFtz | kDaz)) | _MM_ROUND_TOWARD_ZERO);
    const uint32_t others = _mm_getcsr();

    enable_runfast();
    EXPECT_EQ(_mm_getcsr(), others | kFtz | kDaz);
    disable_runfast();
    EXPECT_EQ(_mm_getcsr(), others);
    _mm_setcsr(saved);
}
#endif

TEST_F(RunFast, FlushesSubnormalResultsAndOperandsOnlyWhileOn) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        on ? enable_runfast() : disable_runfast();
        volatile float subnormalResult = gSmallNormal * 1e-3f;
        volatile float fromSubnormal = gSubnormal * 1e10f;
        EXPECT_EQ(subnormalResult == 0.0f, on);
        EXPECT_EQ(fromSubnormal == 0.0f, on);
    }
}
// The runtime switches RunFast on before it creates its tasks, which rely on inheriting it;
// switching it off in a task leaves the creating thread alone.
TEST_F(RunFast, ThreadsStartWithTheModeOfTheirCreator) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        on ? enable_runfast() : disable_runfast();
        int inThread = -1;
        std::thread([&inThread] {
            inThread = is_runfast();
            disable_runfast();
        }).join();
        EXPECT_EQ(inThread, on ? 1 : 0);
        EXPECT_EQ(is_runfast(), on ? 1 : 0);
    }
}
} // namespace
