// A DSP compiled by faust with Tarn's architecture, run as an effect on the effect harness:
// every control takes its board input before the block, scaled to its range, and the
// bargraph drives its analog output.
#include <EffectHarness.h>

#include <gtest/gtest.h>

namespace {

TEST(FaustEffect, ControlsFollowTheBoardFromEachBlocksFirstFrame) {
    tarn::EffectHarness effect;
    ASSERT_TRUE(effect.setup());
    // b names analog input 0; a and c take 1 and 2, in the order faust lists them.
    effect.setAnalogIn(0, 0.75f);
    effect.setAnalogIn(1, 0.5f);
    effect.setAnalogIn(2, 0.25f);
    effect.render();
    for (uint32_t n = 0; n < effect.frames(); ++n) {
        EXPECT_EQ(effect.audioOut(n, 0), 15.0f + 1000.0f * 2.0f) << n;
        EXPECT_EQ(effect.audioOut(n, 1), 0.5f) << n;
    }
    for (uint32_t f = 0; f < effect.context().analogFrameCount; ++f)
        EXPECT_EQ(effect.analogOut(f, 2), 0.75f) << f;
    // Only the first analog frame counts; the button reads digital line 3, now an input.
    effect.analogIn()[1 * 8 + 0] = 0.0f;
    effect.setDigitalIn(3, true);
    effect.render();
    EXPECT_EQ(effect.audioOut(0, 0), 115.0f + 2000.0f);
    EXPECT_EQ(effect.audioOut(0, 1), 0.5f);
    EXPECT_EQ(effect.digital()[5] & (1u << 3), 1u << 3);
}

TEST(FaustEffect, RefusesABoardWithoutTheAnalogInputsItsControlsName) {
    TarnInitSettings settings;
    Tarn_defaultSettings(&settings);
    settings.analogInChannels = settings.analogOutChannels = 2;
    settings.periodFrames = 16;
    tarn::EffectHarness effect(settings);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(effect.setup());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Faust control 'level': [analog:2] is not one of the 2 analog outputs (0 to 1)\n");
}

} // namespace
