/*
 * Runs knobs one at a time through format_analog_buffer(), which takes a block of the knob's
 * analog channel into samples, smooths it, and at intervals checks whether the value has moved. A
 * move makes the knob active for a hold time, and an active knob writes its parameter to
 * gCompressor once gStartup_Control_Delay has gone below zero. The fixture sets these globals
 * itself instead of calling setup(), so each test starts with a new compressor and an expired
 * countdown.
 */
#include "effect_fixture.h"
#include "print_capture.h"
#include "render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Frees through knob_destructor(), not delete; unique_ptr does not call it for a null knob, which
// RefusesAnEmptyBlock relies on.
struct KnobDeleter {
    void operator()(knobs_t* k) const { knob_destructor(k); }
};
using Knob = std::unique_ptr<knobs_t, KnobDeleter>;

// 0.15 s is the spacing of the movement checks and 1 s the hold, while 0.01 s sets the smoothing.
// The last value, 0.015, lies between the move of 0.01 that is ignored and the one of 0.02 that
// counts.
Knob effectKnob(int channel, int blockSize = 16) {
    return Knob(make_knob(nullptr, channel, blockSize, 44100.0f, 0.15f, 1.0f, 0.01f, 0.015f));
}

// A knob and its compressor inside an 8-channel, 16-frame context, countdown expired.
class KnobTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCompressor = make_feedback_compressor(nullptr, 44100.0f, 16);
        gAudioFramesPerAnalogFrame = 2;
        gStartup_Control_Delay = -1;
    }
    void TearDown() override {
        feedback_compressor_destructor(gCompressor);
        gCompressor = nullptr;
    }

    // A knob that has rested at `from` for a long time, whose input now reads `to`.
    Knob knobMoved(int channel, float from, float to) {
        Knob k = effectKnob(channel);
        // The smoother stages and the last checked value all start at the old position, so the
        // step to the new input is the only movement the knob can see.
        k->stage1 = k->value = k->last_value = from;
        context.setAnalog(uint32_t(channel), to);
        return k;
    }

    // Runs blocks until pred holds; returns how many ran (or limit + 1).
    int blocksUntil(knobs_t* knob, const std::function<bool()>& pred, int limit = 10000) {
        for (int b = 1; b <= limit; ++b) {
            format_analog_buffer(context.effectView(), knob);
            if (pred())
                return b;
        }
        return limit + 1;
    }

    TestContext context{16, 8};
};

TEST_F(KnobTest, ConstructionAt44100With16FrameBlocks) {
    Knob k = effectKnob(3);
    // 0.15 * 44100 / 16 is 413.4 and 1.0 * 44100 / 16 is 2756.25; both are cut to whole blocks.
    EXPECT_EQ(k->check_blocks, 413);
    EXPECT_EQ(k->hold_blocks, 2756);
    EXPECT_EQ(k->smooth_coef, std::exp(-(1.0f / 44100.0f) / 0.01f));
    EXPECT_FALSE(k->active);
    EXPECT_EQ(k->value, 0.0f);
}

TEST_F(KnobTest, HoldsEachAnalogFrameForTwoAudioFrames) {
    Knob k = effectKnob(5);
    for (uint32_t f = 0; f < 8; ++f)
        context.analogIn[f * 8 + 5] = 0.1f * float(f + 1);
    format_analog_buffer(context.effectView(), k.get());
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(k->samples[i], 0.1f * float(i / 2 + 1)) << i;
}

// 15 frames with 8 channels give 7 analog frames at 2 audio frames each: the last audio
// frame has no analog frame of its own and keeps the previous value instead of reading
// past the buffer.
TEST_F(KnobTest, OddPeriodHoldsTheLastAnalogFrame) {
    TestContext odd(15, 8);
    ASSERT_EQ(odd.raw.analogFrameCount, 7u);
    Knob k = effectKnob(2, 15);
    for (uint32_t f = 0; f < 7; ++f)
        odd.analogIn[f * 8 + 2] = 0.1f * float(f + 1);
    format_analog_buffer(odd.effectView(), k.get());
    // Samples 12 and 13 come from analog frame 6; sample 14 would need frame 7, so min() keeps it
    // at frame 6, which holds 0.7.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(k->samples[i], 0.1f * float(std::min(i / 2, 6) + 1)) << i;
}

TEST_F(KnobTest, StillInputStaysSilentAndChangesNothing) {
    PrintCapture prints;
    Knob k = knobMoved(0, 0.3f, 0.3f);
    float before = gCompressor->threshold_db;
    // 5000 blocks cover twelve checks, 413 blocks apart; a condition that never holds gives 5001.
    EXPECT_GT(blocksUntil(k.get(), [&] { return k->active; }, 5000), 5000);
    EXPECT_EQ(gCompressor->threshold_db, before);
    EXPECT_EQ(prints.take(), "");
}

TEST_F(KnobTest, SmallMoveStaysInactive) {
    PrintCapture prints;
    Knob k = knobMoved(0, 0.3f, 0.31f);
    EXPECT_GT(blocksUntil(k.get(), [&] { return k->active; }, 2000), 2000);
    EXPECT_EQ(prints.take(), "");
}

// The single-precision smoothers stall about 2.6e-5 short of 0.52: the last steps are
// smaller than half a unit in the last place.
TEST_F(KnobTest, MoveTurnsActiveAtTheCheckAndInactiveAfterTheHold) {
    PrintCapture prints;
    Knob k = knobMoved(1, 0.5f, 0.52f);
    EXPECT_EQ(blocksUntil(k.get(), [&] { return k->active; }), 413);
    EXPECT_EQ(prints.take(), "KNOB is ACTIVE: 1, 0.519974\n");
    EXPECT_EQ(blocksUntil(k.get(), [&] { return !k->active; }), 2756);
    EXPECT_EQ(prints.take(), "KNOB 1 is INACTIVE.  Value: 0.519974\n");
}

TEST_F(KnobTest, CountdownBlocksParameterChangesAndExpiresOnce) {
    PrintCapture prints;
    Knob k = knobMoved(1, 0.5f, 0.52f);
    gStartup_Control_Delay = 500;
    float ratio = gCompressor->ratio;
    EXPECT_EQ(blocksUntil(k.get(), [&] { return k->active; }), 413);
    EXPECT_EQ(prints.take(), "KNOB is ACTIVE: 1, 0.519974\n");
    EXPECT_EQ(gCompressor->ratio, ratio) << "no change during the countdown";
    EXPECT_EQ(gStartup_Control_Delay, 500 - 413);
    // 87 are left, and the countdown ends below zero, not at it: 87 blocks bring it to 0 and one
    // more makes it expire.
    EXPECT_EQ(blocksUntil(k.get(), [&] { return gStartup_Control_Delay < 0; }), 88);
    EXPECT_EQ(prints.take(), "Startup Delay Expired\n");
    // The hold of 2756 blocks is still running, so the knob takes effect in the very block that
    // ends the countdown: 0.519974 * 19 + 1 is about 10.88.
    EXPECT_EQ(gCompressor->ratio, k->value * 19.0f + 1.0f);
    blocksUntil(k.get(), [] { return false; }, 100);
    EXPECT_EQ(prints.take(), "");
}

struct MappingCase {
    int channel;
    float value;
    std::function<float()> field;
    float expected;
};

TEST_F(KnobTest, ActiveKnobSetsItsParameter) {
    // The two threshold cases fit -60 + 57 * value: 0.5 gives -31.5 and 1.0 gives -3.
    const MappingCase cases[] = {
        {0, 0.5f, [] { return gCompressor->threshold_db; }, -31.5f},
        {0, 1.0f, [] { return gCompressor->threshold_db; }, -3.0f},
        {1, 0.5f, [] { return gCompressor->ratio; }, 10.5f},
        {1, 0.0f, [] { return gCompressor->ratio; }, 1.0f},
        {2, 0.0f, [] { return gCompressor->attack_time; }, 0.001f},
        {2, 1.0f, [] { return gCompressor->attack_time; }, 1.0f},
        {3, 0.0f, [] { return gCompressor->release_time; }, 0.01f},
        {3, 1.0f, [] { return gCompressor->release_time; }, 1.0f},
        {4, 0.5f, [] { return gCompressor->out_gain; }, std::pow(10.0f, -30.0f / 20.0f)},
        {4, 1.0f, [] { return gCompressor->out_gain; }, 1.0f},
        {5, 0.0f, [] { return gCompressor->wet; }, 0.125f},
        {5, 1.0f, [] { return gCompressor->wet; }, 1.0f},
    };
    PrintCapture prints;
    for (const MappingCase& m : cases) {
        Knob k = knobMoved(m.channel, m.value, m.value);
        // Set by hand so that one block is enough to write the parameter, without a move and a
        // wait for the check.
        k->active = true;
        k->hold_count = 10;
        format_analog_buffer(context.effectView(), k.get());
        EXPECT_FLOAT_EQ(m.field(), m.expected) << "knob " << m.channel << " at " << m.value;
    }
}

// With four analog channels knobs 4 and 5 have no input: they read nothing and set nothing,
// but still count down the start-up delay.
TEST_F(KnobTest, KnobWithoutAChannelLeavesItsParameterAlone) {
    TestContext four(16, 4);
    gAudioFramesPerAnalogFrame = 1;
    gStartup_Control_Delay = 3;
    Knob k = knobMoved(4, 0.5f, 0.5f);
    k->active = true;
    k->hold_count = 10;
    float gain = gCompressor->out_gain;
    format_analog_buffer(four.effectView(), k.get());
    EXPECT_EQ(gStartup_Control_Delay, 2);
    // With the countdown expired an active knob would write its parameter, so the unchanged gain
    // below is due to the absent channel.
    gStartup_Control_Delay = -1;
    format_analog_buffer(four.effectView(), k.get());
    EXPECT_EQ(gCompressor->out_gain, gain);
    EXPECT_EQ(k->hold_count, 10);
}

TEST_F(KnobTest, RefusesAnEmptyBlock) {
    EXPECT_EQ(effectKnob(0, 0), nullptr);
}

} // namespace
