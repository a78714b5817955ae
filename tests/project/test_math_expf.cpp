#include "math_expf.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

struct Golden {
    uint32_t x;
    uint32_t result;
};

// Bit patterns of the approximation computed once; every target must reproduce them.
constexpr Golden kGolden[] = {
    {0x00000000u, 0x3f800000u}, // 0 -> 1 exactly
    {0x80000000u, 0x3f800000u}, // -0
    {0x3f800000u, 0x402df854u}, // 1 -> e
    {0xbf800000u, 0x3ebc5ab2u}, // -1
    {0x3f000000u, 0x3fd3094cu}, // 0.5
    {0xbf000000u, 0x3f1b4597u}, // -0.5
    {0x3f317218u, 0x40000000u}, // ln 2 -> 2
    {0x40135d8du, 0x411ffffeu}, // ln 10
    {0xc0135d8du, 0x3dccccd0u}, // -ln 10
    {0x406ccccdu, 0x4221ca0bu}, // 3.7
    {0xc0e80000u, 0x3a3a2b00u}, // -7.25
    {0x41200000u, 0x46ac14efu}, // 10
    {0xc1200000u, 0x383e6bcfu}, // -10
    {0x419feb85u, 0x4de50af5u}, // 19.99
    {0xc19feb85u, 0x310f10a0u}, // -19.99
    {0x42280000u, 0x5dc11941u}, // 42
    {0xc2280000u, 0x2129b215u}, // -42
    {0x42afcccdu, 0x7ee0dc81u}, // 87.9
    {0xc2adcccdu, 0x00c60f61u}, // -86.9, smallest exponent still in range
    {0x0da24260u, 0x3f800000u}, // 1e-30
    {0x8da24260u, 0x3f800000u}, // -1e-30
    {0x000116c2u, 0x3f800000u}, // a denormal
    {0x42b10000u, 0x7f7fffffu}, // 88.5 saturates to the largest float
    {0xc2af0000u, 0x00000000u}, // -87.5 saturates to 0
    {0x7f800000u, 0x7f7fffffu}, // +inf
    {0xff800000u, 0x00000000u}, // -inf
};

uint32_t bitsOf(float x) {
    return std::bit_cast<uint32_t>(x);
}

TEST(FastExp, EveryEntryPointGivesTheGoldenBits) {
    for (const Golden& g : kGolden) {
        float x = std::bit_cast<float>(g.x);
        SCOPED_TRACE(x);
        EXPECT_EQ(bitsOf(expf_c(x)), g.result);
        EXPECT_EQ(bitsOf(expf_neon_hfp(x)), g.result);
        EXPECT_EQ(expf_neon_sfp(g.x), g.result);
    }
}

TEST(FastExp, EntryPointsAgreeAcrossTheWholeRange) {
    // About 3.6 million arguments, every magnitude from denormals up to beyond saturation.
    for (uint32_t bits = 0; bits < 0x43000000u; bits += 0x251u) {
        for (uint32_t sign : {0u, 0x80000000u}) {
            uint32_t xb = bits | sign;
            float x = std::bit_cast<float>(xb);
            uint32_t c = bitsOf(expf_c(x));
            ASSERT_EQ(bitsOf(expf_neon_hfp(x)), c) << x;
            ASSERT_EQ(expf_neon_sfp(xb), c) << x;
        }
    }
}

TEST(FastExp, NanPassesThrough) {
    EXPECT_TRUE(std::isnan(expf_c(NAN)));
    EXPECT_TRUE(std::isnan(expf_neon_hfp(NAN)));
}

double maxRelativeError(float low, float high) {
    double worst = 0;
    for (float x = low; x <= high; x += 1.0e-4f * (high - low))
        worst = std::fmax(worst, std::fabs(expf_c(x) / std::exp(double(x)) - 1.0));
    return worst;
}

// The polynomial alone is good to about 2e-7; towards |x| = 20 the rounded product k ln 2
// dominates the error.
TEST(FastExp, AccuracyMatchesTheMeasuredBounds) {
    EXPECT_LT(maxRelativeError(-8.0f, 8.0f), 2.5e-7);
    EXPECT_LT(maxRelativeError(-20.0f, 20.0f), 1.2e-6);
    EXPECT_LT(maxRelativeError(-87.0f, 88.0f), 6e-6);
}

TEST(FastExp, TablesHoldTheConstants) {
    EXPECT_EQ(__expf_rng[0], 1.4426950f);
    EXPECT_EQ(__expf_rng[1], 0.6931472f);
    const float lut[8] = {1.0f,       0.04165989f,  0.5000006f, 0.0014122663f,
                          1.0000001f, 0.008336937f, 0.1666657f, 0.00019578093f};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(__expf_lut[i], lut[i]) << i;
}

} // namespace
