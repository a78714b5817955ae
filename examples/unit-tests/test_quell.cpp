// quell's callbacks on the effect harness, seen as a user sees the effect: its gain on a
// quiet input, its two identical outputs, a knob that takes over after the start-up delay,
// and the settings it refuses.
#include <EffectHarness.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int kCountdownBlocks = 88200 / 6; // the knobs' start-up delay at 16-frame blocks

void feed(tarn::EffectHarness& effect, float left, float right) {
    for (uint32_t n = 0; n < effect.frames(); ++n) {
        effect.audioIn(n, 0) = left;
        effect.audioIn(n, 1) = right;
    }
}

TEST(QuellEffect, AQuietInputComesOutAt22Point5DbOnBothOutputs) {
    tarn::EffectHarness effect;
    ASSERT_TRUE(effect.setup());
    feed(effect, 0.0005f, 0.0003f);
    for (int b = 0; b < 6000; ++b)
        effect.render();
    const double expected = 0.0008 * std::pow(10.0, 22.5 / 20.0);
    for (uint32_t n = 0; n < effect.frames(); ++n) {
        EXPECT_NEAR(effect.audioOut(n, 0), expected, expected * 1e-5) << n;
        EXPECT_EQ(effect.audioOut(n, 0), effect.audioOut(n, 1)) << n;
    }
}

// Output frame 0 of block `blocks` for a loud input, with the threshold knob (analog input 0)
// at 0 until block `turnedAt` and at 1 from then on.
float loudOutputAfter(int blocks, int turnedAt) {
    tarn::EffectHarness effect;
    EXPECT_TRUE(effect.setup());
    feed(effect, 0.25f, 0.25f);
    for (int b = 0; b < blocks; ++b) {
        effect.setAnalogIn(0, b < turnedAt ? 0.0f : 1.0f);
        effect.render();
    }
    return effect.audioOut(0, 0);
}

TEST(QuellEffect, AKnobTurnedActsOnlyAfterTheStartUpDelay) {
    const int never = 1 << 30;
    EXPECT_EQ(loudOutputAfter(kCountdownBlocks - 10, 100),
              loudOutputAfter(kCountdownBlocks - 10, never));
    EXPECT_NE(loudOutputAfter(kCountdownBlocks + 2000, kCountdownBlocks + 100),
              loudOutputAfter(kCountdownBlocks + 2000, never));
}

TEST(QuellEffect, SetupRefusesBlocksWithoutAnAnalogFrameForTheKnobs) {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    settings.analogInChannels = settings.analogOutChannels = 2;
    tarn::EffectHarness twoChannels(settings);
    EXPECT_EQ(twoChannels.error(), "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(twoChannels.setup());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Cannot read the knobs"),
              std::string::npos);

    settings.analogInChannels = 4;
    tarn::EffectHarness mismatched(settings);
    EXPECT_EQ(mismatched.error(), "analog channels must be 2, 4 or 8, as many outputs as inputs");
    EXPECT_FALSE(mismatched.setup());
}

} // namespace
