// The trigger search's pure functions: the crossing test, the trigger state machine's timing
// (auto trigger, normal mode, hold-off and its shortening), frame placement and the
// spectrum's cycle.

#include "ScopeTrigger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace tarn::scope;

// A crossing needs the previous sample strictly on the far side of the level and the current one
// on or past it. With level 0 and dir 0, -0.5 then 0.0 counts, but 0.0 then 0.5 does not, so a
// signal that lands on the level and goes on triggers once. Dir 1 mirrors this for falling
// signals, and dir 7 gives the same results as 1.
TEST(ScopeTrigger, CrossingTests) {
    struct Case {
        int dir;
        float level, previous, current;
        bool crossing;
    } cases[] = {
        {0, 0.0f, -0.5f, 0.0f, true},    {0, 0.0f, 0.5f, 0.0f, false},
        {0, 0.0f, -0.5f, 0.5f, true},    {0, 0.0f, 0.0f, 0.5f, false},
        {0, 0.5f, 0.4f, 0.6f, true},     {0, 0.5f, 0.6f, 0.7f, false},
        {1, 0.0f, 0.5f, 0.0f, true},     {1, 0.0f, -0.5f, 0.0f, false},
        {1, 0.0f, 0.0f, -0.5f, false},   {7, -0.5f, 0.0f, -0.5f, true},
        {7, -0.5f, -0.6f, -0.5f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir " << c.dir << " level " << c.level << ": "
                                        << c.previous << " then " << c.current);
        EXPECT_EQ(isCrossing(c.previous, c.current, c.level, c.dir), c.crossing);
    }
}

// Steps the state machine over `samples` samples without a trigger point; the event of each.
std::vector<TriggerEvent> stepQuietly(TriggerState& state, const TriggerParams& params,
                                      int samples) {
    std::vector<TriggerEvent> events;
    // The position restarts at 0 on each call, whatever the state did before, and stays inside the
    // ring of `width` samples.
    for (int i = 0; i < samples; ++i)
        events.push_back(stepTrigger(state, false, params, i % params.width));
    return events;
}

// Counts from 1, so the result reads as "the n-th step"; 0 means the event did not occur.
int firstOf(const std::vector<TriggerEvent>& events, TriggerEvent wanted) {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i] == wanted)
            return int(i) + 1;
    }
    return 0;
}

// Mode 0 fires by itself once frame length + hold-off + 2 samples pass without a crossing: 16 + 0
// gives sample 18, and 17 + 5 gives sample 24.
TEST(ScopeTrigger, AutoModeTriggersOnTheFramePlusHoldOffPlusSecondSampleWithoutACrossing) {
    struct Case {
        int frameLength, holdOff;
    } cases[] = {{16, 0}, {16, 3}, {17, 5}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameLength << " + " << c.holdOff);
        TriggerState state;
        TriggerParams params{0, c.frameLength, c.holdOff, 0, 4 * c.frameLength};
        std::vector<TriggerEvent> events = stepQuietly(state, params, 200);
        EXPECT_EQ(firstOf(events, TriggerEvent::triggered), c.frameLength + c.holdOff + 2);
    }
}

// 500 samples are far beyond the 18 after which mode 0 would fire with the same frame length and
// hold-off, so the machine must still be armed.
TEST(ScopeTrigger, NormalAndOtherModesWithoutACrossingNeverTrigger) {
    for (int mode : {1, 2, 3}) {
        TriggerState state;
        std::vector<TriggerEvent> events = stepQuietly(state, {mode, 16, 0, 0, 64}, 500);
        EXPECT_EQ(firstOf(events, TriggerEvent::triggered), 0) << mode;
        EXPECT_EQ(state.phase, TriggerPhase::armed);
    }
}

TEST(ScopeTrigger, AFrameIsReadyHalfAFrameLessTheOffsetAfterTheTriggerThenHoldsOff) {
    // `ready` is frameLength / 2 - offset in integer arithmetic, but at least 1: offset -3 gives 8
    // + 3 = 11, while offsets 8 and 20 give 1. Rearming follows frameLength / 2 + holdOff samples
    // later, so 17 with hold-off 10 waits 8 + 10 = 18.
    struct Case {
        int frameLength, offset, holdOff;
        int ready, rearmed; // samples after the trigger point
    } cases[] = {
        {16, 0, 0, 8, 8 + 8},   {16, 4, 0, 4, 4 + 8}, {16, -3, 0, 11, 11 + 8},
        {17, 0, 10, 8, 8 + 18}, {16, 8, 0, 1, 1 + 8}, {16, 20, 0, 1, 1 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frameLength << " offset " << c.offset << " hold-off " << c.holdOff);
        TriggerParams params{1, c.frameLength, c.holdOff, c.offset, 4 * c.frameLength};
        TriggerState state;
        ASSERT_EQ(stepTrigger(state, true, params, 40), TriggerEvent::triggered);
        EXPECT_EQ(state.triggerPointer, 40 - c.offset);
        // Step 1 here is the sample after the trigger, which is how the table counts.
        std::vector<TriggerEvent> events = stepQuietly(state, params, 100);
        EXPECT_EQ(firstOf(events, TriggerEvent::frameReady), c.ready);
        EXPECT_EQ(firstOf(events, TriggerEvent::rearmed), c.rearmed);
        // The trigger point lies half a frame plus the offset into the frame.
        int start = frameStart(state.triggerPointer, c.frameLength, params.width);
        EXPECT_EQ(wrapIndex(40 - start, params.width), c.frameLength / 2 + c.offset);
    }
}

TEST(ScopeTrigger, AShorterHoldOffShortensTheCurrentOneAtTheNextSample) {
    TriggerParams params{0, 16, 10, 0, 64};
    TriggerState state;
    // In mode 0 the machine reaches holding without any crossing, by way of the automatic trigger
    // and the finished frame.
    while (state.phase != TriggerPhase::holding)
        stepTrigger(state, false, params, 0);
    EXPECT_EQ(state.countdown, 8 + 10);
    stepTrigger(state, false, params, 0);
    EXPECT_EQ(state.countdown, 17);
    params.holdOffSamples = 2;
    // Plain counting would give 16 here. The step that sees the shorter hold-off sets the
    // countdown to 10 instead, without also taking one off.
    stepTrigger(state, false, params, 0);
    EXPECT_EQ(state.countdown, 8 + 2);
    // Holding ends at the sample that finds the countdown below 2.
    std::vector<TriggerEvent> events = stepQuietly(state, params, 20);
    // Nine steps bring the countdown from 10 to 1, and the tenth finds it below 2.
    EXPECT_EQ(firstOf(events, TriggerEvent::rearmed), 10);
}

TEST(ScopeTrigger, FramePlacementWrapsAtTheRingsEnds) {
    EXPECT_EQ(frameStart(3, 16, 64), 64 - 5);
    EXPECT_EQ(frameStart(8, 16, 64), 0);
    EXPECT_EQ(frameStart(63, 17, 68), 55);
    // Negative positions wrap upwards, unlike C++'s `%`, which would give -1 for -1 % 64. 2^28 is
    // a multiple of 64, so it lands on 0.
    EXPECT_EQ(wrapIndex(-(1LL << 28), 64), 0);
    EXPECT_EQ(wrapIndex(-1, 64), 63);
}

TEST(ScopeTrigger, TheSpectrumCycleCollectsTheLengthThenHoldsOff) {
    struct Case {
        int length, holdOff;
    } cases[] = {{4, 0}, {4, 1}, {4, 2}, {1024, 441}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " + " << c.holdOff);
        SpectrumCycle cycle;
        std::vector<int> due;
        // The range is long enough for three cycles and too short for a fourth: with 4 and 0 it
        // ends at 18, with results due at 5, 11 and 17.
        for (int n = 1; n <= 3 * (c.length + c.holdOff + 2); ++n) {
            if (stepSpectrumCycle(cycle, c.length, c.holdOff))
                due.push_back(n);
        }
        // The sample that completes the transform counts as the first held off: a hold-off
        // of 0 still holds off for that one sample.
        int period = c.length + std::max(c.holdOff, 1) + 1;
        EXPECT_EQ(due, (std::vector<int>{c.length + 1, c.length + 1 + period,
                                         c.length + 1 + 2 * period}));
    }
}

} // namespace
