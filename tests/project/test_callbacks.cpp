/*
 * Drives the effect's setup(), render() and cleanup() on a test context and checks the globals and
 * buffers they leave. The first test runs its own setup and cleanup for each analog layout; the
 * rest share a fixture with 16-frame blocks and 8 analog channels. The render tests write
 * interleaved input or an analog value to the context, call render() once per block, and read
 * audioOut or the fields of gCompressor. The compressor and knobs live in globals, so a setup has
 * to be followed by a cleanup before the next one.
 */
#include "effect_fixture.h"
#include "print_capture.h"
#include "render.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct LayoutCase {
    uint32_t period, analogChannels;
    bool ready;
    unsigned int framesPerAnalogFrame;
    const char* message;
};

TEST(Callbacks, SetupChecksTheAnalogLayout) {
    // 16 audio frames carry 8 analog frames at 8 channels, so each spans 2 audio frames, and 16 at
    // 4 channels, so each spans 1. Two channels would give 32, more than the audio frames, and a
    // period of 1 with 8 channels gives none; both are refused. No analog channels at all is
    // accepted.
    const LayoutCase cases[] = {
        {16, 8, true, 2, ""},
        {16, 4, true, 1, ""},
        {16, 0, true, 0,
         "Analog inputs disabled: running without knobs, the compressor keeps its settings\n"},
        {16, 2, false, 0,
         "Cannot read the knobs: 32 analog frames per block of 16 audio frames (need at least "
         "one, and no more than audio frames): with 2 analog channels every period gives "
         "more, use 4 or 8 (--analog-channels)\n"},
        {1, 8, false, 0,
         "Cannot read the knobs: 0 analog frames per block of 1 audio frames (need at least "
         "one, and no more than audio frames): with 8 analog channels, use a period of at "
         "least 2 (--period)\n"},
    };
    for (const LayoutCase& l : cases) {
        SCOPED_TRACE(std::to_string(l.period) + " frames, " + std::to_string(l.analogChannels) +
                     " analog channels");
        TestContext context(l.period, l.analogChannels);
        // Cleared so that a value left by the previous case cannot pass the check below.
        gAudioFramesPerAnalogFrame = 0;
        testing::internal::CaptureStderr();
        bool ready = setup(context.effectView(), nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), l.message);
        EXPECT_EQ(ready, l.ready);
        if (ready) {
            EXPECT_EQ(gAudioFramesPerAnalogFrame, l.framesPerAnalogFrame);
            EXPECT_EQ(kp != nullptr, l.analogChannels != 0);
        } else {
            EXPECT_EQ(gCompressor, nullptr);
            EXPECT_EQ(ch0, nullptr);
        }
        // Runs after a refused setup too, so cleanup() has to cope with globals that are still
        // null.
        cleanup(context.effectView(), nullptr);
        EXPECT_EQ(gCompressor, nullptr);
        EXPECT_EQ(kp, nullptr);
    }
}

class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(setup(context.effectView(), nullptr)); }
    void TearDown() override { cleanup(context.effectView(), nullptr); }

    void feed(float left, float right) {
        for (uint32_t n = 0; n < 16; ++n) {
            context.audioIn[2 * n] = left;
            context.audioIn[2 * n + 1] = right;
        }
    }

    TestContext context{16, 8};
};

TEST_F(EffectTest, SetupConfiguresAnActiveCompressorAndTheCountdown) {
    EXPECT_EQ(gStartup_Control_Delay, 88200);
    EXPECT_EQ(gCompressor->threshold_db, -42.0f);
    EXPECT_EQ(gCompressor->ratio, 4.0f);
    EXPECT_FLOAT_EQ(gCompressor->attack_time, 0.25f);
    EXPECT_FLOAT_EQ(gCompressor->release_time, 0.075f);
    EXPECT_FLOAT_EQ(gCompressor->out_gain, std::pow(10.0f, -9.0f / 20.0f));
    EXPECT_FALSE(gCompressor->bypass);
    EXPECT_TRUE(gCompressor->soft_knee);
    EXPECT_FALSE(gCompressor->linear_transfer);
    EXPECT_EQ(gCompressor->wet, 1.0f);
    for (int i = 0; i < KNOB_COUNT; ++i)
        EXPECT_EQ(kp[i]->channel, i);
}

TEST_F(EffectTest, BypassedRenderSumsWithoutHalving) {
    feedback_compressor_set_bypass(gCompressor, true);
    feed(0.25f, 0.25f);
    render(context.effectView(), nullptr);
    render(context.effectView(), nullptr);
    for (float y : context.audioOut)
        EXPECT_EQ(y, 0.5f);
}

// Well below the threshold the gain stays at 1: the output is the mono sum times the makeup
// and output gains, 10^(31.5/20) * 10^(-9/20), +22.5 dB, once the smoothed level has
// risen from 0 to the threshold (about nine 250 ms attack time constants here).
TEST_F(EffectTest, QuietInputGetsTheSmallSignalGainOnBothOutputs) {
    for (int b = 0; b < 6000; ++b) {
        feed(0.0005f, 0.0003f);
        render(context.effectView(), nullptr);
    }
    const double expected = 0.0008 * std::pow(10.0, 22.5 / 20.0);
    for (uint32_t n = 0; n < 16; ++n) {
        EXPECT_NEAR(context.audioOut[2 * n], expected, expected * 1e-5) << n;
        EXPECT_EQ(context.audioOut[2 * n], context.audioOut[2 * n + 1]) << n;
    }
}

TEST_F(EffectTest, OutputsAreIdenticalAndNeverAboveFullScale) {
    uint32_t seed = 7;
    for (int b = 0; b < 3000; ++b) {
        for (float& x : context.audioIn) {
            seed = seed * 1664525u + 1013904223u;
            // The signed value divided by 2^31 lies within -1 to 1. Blocks 0 to 299 use a
            // hundredth of that, 300 to 599 full scale, and so on, so the compressor meets sudden
            // jumps in level.
            x = float(int32_t(seed)) / 2147483648.0f * ((b / 300) % 2 ? 1.0f : 0.01f);
        }
        render(context.effectView(), nullptr);
        for (uint32_t n = 0; n < 16; ++n) {
            ASSERT_EQ(context.audioOut[2 * n], context.audioOut[2 * n + 1]);
            ASSERT_LE(std::fabs(context.audioOut[2 * n]), 1.0f);
        }
    }
}

// Knobs at rest after the countdown change nothing; a turned knob takes over.
TEST_F(EffectTest, KnobsTakeOverOnlyAfterTheCountdownAndOnlyWhenMoved) {
    PrintCapture prints;
    // Each render() takes one off the countdown per knob, hence the division; the 500 extra blocks
    // carry it below zero and leave the knobs at rest for a while.
    const int countdownBlocks = 88200 / KNOB_COUNT;
    for (int b = 0; b < countdownBlocks + 500; ++b)
        render(context.effectView(), nullptr);
    EXPECT_EQ(prints.take(), "Startup Delay Expired\n");
    EXPECT_EQ(gCompressor->threshold_db, -42.0f);
    context.setAnalog(0, 0.5f);
    for (int b = 0; b < 500; ++b)
        render(context.effectView(), nullptr);
    // Matches only the start of the line, because the printed value depends on how far the
    // smoothing has come.
    EXPECT_EQ(prints.take().rfind("KNOB is ACTIVE: 0, ", 0), 0u);
    EXPECT_NEAR(gCompressor->threshold_db, -31.5f, 0.01f);
}

TEST_F(EffectTest, FormatAudioBufferCopiesOneChannel) {
    for (uint32_t n = 0; n < 16; ++n) {
        // Opposite signs make a copy of the wrong channel show in each frame but the first, where
        // both are 0.
        context.audioIn[2 * n] = float(n);
        context.audioIn[2 * n + 1] = -float(n);
    }
    float dest[16];
    format_audio_buffer(context.effectView(), dest, 1);
    for (uint32_t n = 0; n < 16; ++n)
        EXPECT_EQ(dest[n], -float(n));
}

} // namespace
