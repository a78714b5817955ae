// The pass-through example's callbacks on the effect harness: every sample of every block
// comes out unchanged, at any block size.
#include <EffectHarness.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::vector<float> noise(size_t frames) {
    std::vector<float> samples(2 * frames);
    uint32_t seed = 1;
    for (float& x : samples) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed)) / 2147483648.0f;
    }
    return samples;
}

TEST(PassThroughEffect, CopiesEveryBlockUnchanged) {
    for (int period : {1, 16, 100}) {
        SCOPED_TRACE(period);
        TarnInitSettings settings;
        Tarn_defaultSettings(&settings);
        settings.periodFrames = period;
        tarn::EffectHarness effect(settings);
        ASSERT_TRUE(effect.setup()) << effect.error();
        // 1000 frames: the last block is a partial one, padded with silence.
        const std::vector<float> in = noise(1000);
        EXPECT_EQ(effect.process(in), in);
        EXPECT_EQ(effect.context().elapsedAudioFrames,
                  uint64_t((1000 + period - 1) / period * period));
    }
}

TEST(PassThroughEffect, OneBlockByHand) {
    tarn::EffectHarness effect;
    ASSERT_TRUE(effect.setup());
    effect.audioIn(3, 0) = 0.5f;
    effect.audioIn(15, 1) = -1.0f;
    effect.render();
    EXPECT_EQ(effect.audioOut(3, 0), 0.5f);
    EXPECT_EQ(effect.audioOut(15, 1), -1.0f);
    EXPECT_EQ(effect.audioOut(0, 0), 0.0f);
}

} // namespace
