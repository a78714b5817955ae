#include "squeezer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr float kRate = 44100.0f;

struct CompressorDeleter {
    void operator()(feedback_compressor_t* c) const { feedback_compressor_destructor(c); }
};
using Compressor = std::unique_ptr<feedback_compressor_t, CompressorDeleter>;

Compressor makeActive(int blockSize) {
    Compressor c(make_feedback_compressor(nullptr, kRate, blockSize));
    feedback_compressor_set_bypass(c.get(), false);
    return c;
}

// Runs `blocks` blocks of a constant input; returns the last block's output.
std::vector<float> runConstant(feedback_compressor_t* c, float x, int blocks) {
    std::vector<float> buf(size_t(c->block_size));
    for (int b = 0; b < blocks; ++b) {
        std::fill(buf.begin(), buf.end(), x);
        feedback_compressor_tick_n(c, buf.data());
    }
    return buf;
}

struct ClampCase {
    const char* name;
    std::function<void(feedback_compressor_t*)> set;
    std::function<float(const feedback_compressor_t*)> field;
    float expected;
};

TEST(Compressor, SettersClampSilently) {
    const ClampCase cases[] = {
        {"threshold +5", [](auto c) { feedback_compressor_set_threshold(c, 5); },
         [](auto c) { return c->threshold_db; }, 0.0f},
        {"threshold -80", [](auto c) { feedback_compressor_set_threshold(c, -80); },
         [](auto c) { return c->threshold_db; }, -80.0f},
        {"ratio 0.5", [](auto c) { feedback_compressor_set_ratio(c, 0.5f); },
         [](auto c) { return c->ratio; }, 1.0f},
        {"ratio 50", [](auto c) { feedback_compressor_set_ratio(c, 50); },
         [](auto c) { return c->ratio; }, 20.0f},
        {"attack 0.01 ms", [](auto c) { feedback_compressor_set_attack(c, 0.01f); },
         [](auto c) { return c->attack_time; }, 0.1f * 0.001f},
        {"attack 5000 ms", [](auto c) { feedback_compressor_set_attack(c, 5000); },
         [](auto c) { return c->attack_time; }, 1.0f},
        {"release 5 ms", [](auto c) { feedback_compressor_set_release(c, 5); },
         [](auto c) { return c->release_time; }, 10.0f * 0.001f},
        {"release 5000 ms", [](auto c) { feedback_compressor_set_release(c, 5000); },
         [](auto c) { return c->release_time; }, 1.0f},
        {"out gain 30 dB", [](auto c) { feedback_compressor_set_out_gain(c, 30); },
         [](auto c) { return c->out_gain; }, 10.0f},
        {"out gain -100 dB", [](auto c) { feedback_compressor_set_out_gain(c, -100); },
         [](auto c) { return c->out_gain; }, 0.001f},
        {"out gain -9 dB", [](auto c) { feedback_compressor_set_out_gain(c, -9); },
         [](auto c) { return c->overshoot_level; }, std::pow(10.0f, -3.0f / 20.0f)},
        {"out gain 0 dB caps overshoot", [](auto c) { feedback_compressor_set_out_gain(c, 0); },
         [](auto c) { return c->overshoot_level; }, 1.0f},
        {"mix 1.5", [](auto c) { feedback_compressor_set_mix(c, 1.5f); },
         [](auto c) { return c->wet; }, 1.0f},
        {"mix -0.2 wet", [](auto c) { feedback_compressor_set_mix(c, -0.2f); },
         [](auto c) { return c->wet; }, 0.0f},
        {"mix -0.2 dry", [](auto c) { feedback_compressor_set_mix(c, -0.2f); },
         [](auto c) { return c->dry; }, 1.0f},
    };
    for (const ClampCase& k : cases) {
        Compressor c(make_feedback_compressor(nullptr, kRate, 16));
        k.set(c.get());
        EXPECT_FLOAT_EQ(k.field(c.get()), k.expected) << k.name;
    }
}

// Expected values in these tests are worked out apart from the code, in double precision
// (python3, math.exp and powers of 10), and written down: the code's single-precision results
// lie within a few units in the last place of them.
constexpr double kFloatTolerance = 4e-7; // relative, about 3 units in the last place

void expectClose(double actual, double expected, double relative = kFloatTolerance) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * relative);
}

// exp(-1 / (44100 x 0.010)) and exp(-1 / (44100 x 0.100)).
TEST(Compressor, AttackAndReleaseSetTheirCoefficients) {
    Compressor c = makeActive(16);
    feedback_compressor_set_attack(c.get(), 10);
    expectClose(c->attack_coef, 0.9977349953069204);
    EXPECT_EQ(c->attack_coef_now, c->attack_coef);
    float now = c->attack_coef_now;
    feedback_compressor_set_release(c.get(), 100);
    expectClose(c->release_coef, 0.9997732683378947);
    EXPECT_EQ(c->attack_coef_now, now);
}

TEST(Compressor, BypassProtocol) {
    Compressor c(make_feedback_compressor(nullptr, kRate, 4));
    std::vector<float> buf{0.5f, -0.5f, 0.25f, 0.1f};
    const std::vector<float> original = buf;

    EXPECT_GE(feedback_compressor_tick_n(c.get(), buf.data()), FEEDBACK_COMPRESSOR_BYPASSED);
    EXPECT_EQ(buf, original) << "a fresh compressor is bypassed";

    EXPECT_EQ(feedback_compressor_set_bypass(c.get(), false), 0);
    EXPECT_EQ(feedback_compressor_tick_n(c.get(), buf.data()), 4);
    EXPECT_NE(buf, original);
    EXPECT_LT(c->gain, 1.0f);
    EXPECT_GT(c->detector_level, 0.0f);

    buf = original;
    EXPECT_EQ(feedback_compressor_set_bypass(c.get(), true), 1);
    EXPECT_EQ(feedback_compressor_tick_n(c.get(), buf.data()), 1);
    EXPECT_EQ(buf, original);
    EXPECT_EQ(c->gain, 1.0f);
    EXPECT_EQ(c->detector_level, 0.0f);
    EXPECT_EQ(c->smoothed_level, 0.0f);
    EXPECT_EQ(c->hold_count, 0);
    EXPECT_GE(feedback_compressor_tick_n(c.get(), buf.data()), FEEDBACK_COMPRESSOR_BYPASSED);
    EXPECT_EQ(buf, original);

    // Back on: the first block starts from the flushed state, like a fresh one.
    EXPECT_EQ(feedback_compressor_set_bypass(c.get(), false), 0);
    Compressor fresh = makeActive(4);
    std::vector<float> reference = original;
    feedback_compressor_tick_n(fresh.get(), reference.data());
    feedback_compressor_tick_n(c.get(), buf.data());
    EXPECT_EQ(buf, reference);
}

TEST(Compressor, BypassFalseOnAnActiveCompressorRequestsBypass) {
    Compressor c = makeActive(4);
    EXPECT_EQ(feedback_compressor_set_bypass(c.get(), false), 1);
    EXPECT_TRUE(c->bypass);
    EXPECT_FALSE(c->bypass_flushed);
}

// Linear curve, hard knee, 0 dB output gain: a steady full-scale input settles where the
// gain exactly undoes the makeup gain.
TEST(Compressor, MakeupGainBringsFullScaleBackToFullScale) {
    Compressor c = makeActive(64);
    feedback_compressor_set_knee(c.get(), false);
    feedback_compressor_set_transfer_function(c.get(), true);
    feedback_compressor_set_out_gain(c.get(), 0);
    // Threshold -36 dB, ratio 8: the makeup gain is 10^(31.5 / 20), so the gain settles at
    // 10^(-31.5 / 20).
    const double expected = 0.0266072505979881;
    std::vector<float> out = runConstant(c.get(), 1.0f, 2000);
    EXPECT_NEAR(c->gain, expected, 1e-4 * expected);
    EXPECT_NEAR(c->gain * c->makeup_gain, 1.0, 1e-4);
    EXPECT_NEAR(out.back(), 1.0f, 1e-4);
}

// The curve's slope k and offsets for a few settings, worked out in double precision from the
// threshold T dB, the ratio R and the knee: t = 10^(T/20) (10^((T - 3)/20) with the knee),
// M = 10^((T/R - T)/20), k = (M - 1) / (1 - M t), times ln k on the exponential curve; offsets
// k t and k t + 1, ceiling t + 1.414 / k. The offsets come from k in double precision:
// rounding k to the float slope first gives another float for these settings.
TEST(Compressor, CurveSlopeAndOffsets) {
    struct Case {
        float thresholdDb, ratio;
        bool softKnee, linear;
        double slope, gainOffset, linearOffset, ceiling;
    };
    const Case cases[] = {
        {-42, 4, false, false, 206.22530879626706, 1.6381058549160863, 2.6381058549160863,
         0.014799860757785579},
        {-48, 5, false, false, 591.0776362156516, 2.3531224533126247, 3.3531224533126247,
         0.006373312442391594},
        {-48, 13, true, false, 1736.634907823406, 4.894502182047507, 5.894502182047507,
         0.0036326012759666368},
        {-48, 8, false, true, 250.37960052147784, 0.9967791432792051, 1.996779143279205,
         0.009628496643728793},
    };
    for (const Case& s : cases) {
        SCOPED_TRACE(::testing::Message() << s.thresholdDb << " dB, ratio " << s.ratio);
        Compressor c(make_feedback_compressor(nullptr, kRate, 16));
        feedback_compressor_set_knee(c.get(), s.softKnee);
        feedback_compressor_set_transfer_function(c.get(), s.linear);
        feedback_compressor_set_threshold(c.get(), s.thresholdDb);
        feedback_compressor_set_ratio(c.get(), s.ratio);
        expectClose(c->slope, s.slope, 4e-6);
        expectClose(c->gain_offset, s.gainOffset, 4e-6);
        expectClose(c->linear_offset, s.linearOffset, 4e-6);
        expectClose(c->linear_ceiling, s.ceiling, 4e-6);
        EXPECT_EQ(c->neg_slope, -c->slope);
        EXPECT_NE(c->gain_offset, c->slope * c->threshold) << "offset from the float slope";
    }
}

// The attack speeds up from the unclipped output's overshoot. Fully dry, the output is the
// input itself, so the overshoot is known even where the written sample is clipped.
TEST(Compressor, OvershootSpeedsUpTheAttack) {
    // 50 ms attack exp(-1/2205), 1 ms fast attack exp(-1/44.1), overshoot level 10^(-3/20);
    // in between, e = |x| - 10^(-3/20) blends them: e fast + (1 - e) attack.
    const double attack = 0.999546588083036;
    const double fast = 0.9775794252591526;
    struct Case {
        float x;
        double coefficient;
    };
    const Case cases[] = {
        {0.5f, attack},
        {0.9f, 0.9953277018575891},
        {-0.9f, 0.9953277018575891},
        {1.5f, 0.9821474041632592},
        {2.0f, fast},
        {-2.0f, fast},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.x);
        Compressor c = makeActive(1);
        feedback_compressor_set_out_gain(c.get(), -9);
        feedback_compressor_set_mix(c.get(), 0);
        float y = k.x;
        feedback_compressor_tick_n(c.get(), &y);
        EXPECT_EQ(y, std::fmax(-1.0f, std::fmin(1.0f, k.x)));
        expectClose(c->attack_coef_now, k.coefficient);
    }
}

// Output bits from a model of the per-sample steps written apart from this code, at the
// last sample of a few blocks of noise whose level steps from -40 to +3.5 to -10.5 dBFS
// every 200 blocks (blocks 205 and 250 follow the first step up, where the linear curve's
// ceiling holds the level): peak windows, detector, clamps, smoothing, knee, curve, mix
// and the adaptive attack all take part.
TEST(Compressor, OutputMatchesTheReferenceModel) {
    struct Case {
        const char* name;
        std::function<void(feedback_compressor_t*)> configure;
        uint32_t expected[5];
    };
    const Case cases[] = {
        {"the effect's settings",
         [](auto) {},
         {0xbd92c26du, 0x3f71d6acu, 0xbefcc133u, 0x3d07f1b8u, 0x3dadccf1u}},
        {"linear curve, hard knee",
         [](auto c) {
             feedback_compressor_set_transfer_function(c, true);
             feedback_compressor_set_knee(c, false);
         },
         {0xbdd61dddu, 0x3f6d89a4u, 0xbea2763cu, 0x3d263bc8u, 0x3dd4beafu}},
        {"1 ms attack, +20 dB",
         [](auto c) {
             feedback_compressor_set_attack(c, 1);
             feedback_compressor_set_out_gain(c, 20);
         },
         {0xbf800000u, 0x3f800000u, 0xbf800000u, 0x3f6eb9bau, 0x3f800000u}},
        {"linear curve, soft knee, 40% wet",
         [](auto c) {
             feedback_compressor_set_mix(c, 0.4f);
             feedback_compressor_set_transfer_function(c, true);
         },
         {0xbd31de1cu, 0x3f723221u, 0xbf434dcau, 0x3d1f1244u, 0x3dcb8dc4u}},
    };
    const int checkpoints[] = {199, 205, 250, 599, 2999};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Compressor c(make_feedback_compressor(nullptr, kRate, 16));
        feedback_compressor_set_threshold(c.get(), -42);
        feedback_compressor_set_ratio(c.get(), 4);
        feedback_compressor_set_attack(c.get(), 250);
        feedback_compressor_set_release(c.get(), 75);
        feedback_compressor_set_out_gain(c.get(), -9);
        k.configure(c.get());
        feedback_compressor_set_bypass(c.get(), true);
        feedback_compressor_set_bypass(c.get(), false);
        uint32_t seed = 1;
        const int* next = checkpoints;
        for (int block = 0; block <= 2999; ++block) {
            const float levels[] = {0.01f, 1.5f, 0.3f};
            float buf[16];
            for (float& x : buf) {
                seed = seed * 1664525u + 1013904223u;
                x = float(int32_t(seed)) / 2147483648.0f * levels[(block / 200) % 3];
            }
            feedback_compressor_tick_n(c.get(), buf);
            if (block == *next) {
                EXPECT_EQ(std::bit_cast<uint32_t>(buf[15]), k.expected[next - checkpoints])
                    << "block " << block;
                ++next;
            }
        }
    }
}

TEST(Compressor, SubWindowAdvancesEvery111SamplesAt44100) {
    Compressor c = makeActive(1);
    EXPECT_EQ(c->hold_samples, 110.0f);
    float impulse = 0.5f;
    feedback_compressor_tick_n(c.get(), &impulse);
    EXPECT_EQ(c->peaks[0], 0.5f);
    for (int window = 1; window <= 4; ++window) {
        int samples = window == 1 ? 1 : 0;
        while (c->peak_index == (window - 1) % 4) {
            float zero = 0;
            feedback_compressor_tick_n(c.get(), &zero);
            ++samples;
        }
        EXPECT_EQ(samples, 111) << window;
    }
    EXPECT_EQ(c->peak_index, 0);
    EXPECT_EQ(c->peaks[0], 0.0f) << "re-entering a sub-window clears its peak";
}

struct Settings {
    float thresholdDb, ratio, outGainDb, mix;
    bool softKnee, linear;
};

void apply(feedback_compressor_t* c, const Settings& s) {
    feedback_compressor_set_threshold(c, s.thresholdDb);
    feedback_compressor_set_ratio(c, s.ratio);
    feedback_compressor_set_out_gain(c, s.outGainDb);
    feedback_compressor_set_mix(c, s.mix);
    feedback_compressor_set_knee(c, s.softKnee);
    feedback_compressor_set_transfer_function(c, s.linear);
}

// A loud, noisy signal with bursts and silences, up to +6 dBFS.
std::vector<float> loudSignal(size_t n) {
    std::vector<float> x(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        float noise = float(int32_t(seed)) / 2147483648.0f;
        x[i] = (i / 3000) % 3 == 2 ? 0.0f : 2.0f * noise;
    }
    return x;
}

TEST(Compressor, NoOutputExceedsFullScale) {
    const Settings cases[] = {
        {0, 1, 20, 1, false, false},      {-60, 20, 20, 1, true, false},
        {-60, 20, 20, 0.5f, false, true}, {-10, 2, 20, 0, true, true},
        {-42, 4, -9, 1, true, false},     {-3, 20, 20, 1, false, true},
    };
    for (const Settings& s : cases) {
        Compressor c = makeActive(16);
        apply(c.get(), s);
        std::vector<float> x = loudSignal(16 * 2000);
        for (size_t i = 0; i < x.size(); i += 16)
            feedback_compressor_tick_n(c.get(), &x[i]);
        for (float y : x)
            ASSERT_LE(std::fabs(y), 1.0f) << s.thresholdDb << " dB, ratio " << s.ratio;
    }
}

// Settings without anything to compress give exactly unity gain, never a NaN.
TEST(Compressor, UnityGainWhereTheCurveIsFlat) {
    const Settings cases[] = {
        {-20, 1, 0, 1, true, false}, {-20, 1, 0, 1, false, false}, {-20, 1, 0, 1, false, true},
        {0, 8, 0, 1, false, false},  {0, 8, 0, 1, false, true},    {0, 8, 0, 1, true, false},
        {-3, 2, 0, 1, true, false}, // k <= 1: k ln k <= 0
    };
    for (const Settings& s : cases) {
        Compressor c = makeActive(16);
        apply(c.get(), s);
        std::vector<float> x = loudSignal(16 * 500);
        for (size_t i = 0; i < x.size(); i += 16) {
            feedback_compressor_tick_n(c.get(), &x[i]);
            ASSERT_EQ(c->gain, 1.0f) << s.thresholdDb << " dB, ratio " << s.ratio;
        }
    }
}

TEST(Compressor, FullyDryPassesTheInputClipped) {
    Compressor c = makeActive(16);
    feedback_compressor_set_mix(c.get(), 0);
    std::vector<float> x = loudSignal(16 * 100);
    std::vector<float> y = x;
    for (size_t i = 0; i < y.size(); i += 16)
        feedback_compressor_tick_n(c.get(), &y[i]);
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_EQ(y[i], std::fmax(-1.0f, std::fmin(1.0f, x[i]))) << i;
}

TEST(Compressor, LoudInputIsCompressed) {
    Compressor c = makeActive(16);
    feedback_compressor_set_out_gain(c.get(), 0);
    runConstant(c.get(), 0.5f, 2000);
    EXPECT_LT(c->gain, 0.2f);
    EXPECT_GE(c->gain, c->gain_floor);
}

} // namespace
