// Capture driven by hand: down-sampling, crossings, trigger timing and placement, hold-off,
// the custom trigger, the frame datagram, the spectrum and the rebuild.

#include "ScopeFixture.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

TEST_F(ScopeTest, DownSamplingStoresTheLastFrameOfEachGroupInTimeDomainOnly) {
    setUpConnected(1, {setting("/scope-settings/frameWidth", 16),
                       setting("/scope-settings/downSampling", 3),
                       setting("/scope-settings/triggerMode", 1)});
    for (int i = 1; i <= 9; ++i) {
        float v = float(i);
        scope->log(&v);
    }
    EXPECT_EQ(probe.writePointer(), 3);
    EXPECT_EQ(probe.ring()[0], 3.0f);
    EXPECT_EQ(probe.ring()[1], 6.0f);
    EXPECT_EQ(probe.ring()[2], 9.0f);

    apply(setting("/scope-settings/plotMode", 1));
    for (int i = 1; i <= 9; ++i)
        scope->log(double(i));
    EXPECT_EQ(probe.writePointer(), 9);
    EXPECT_EQ(probe.ring()[8], 9.0f);
}

TEST_F(ScopeTest, CrossingTests) {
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
    setUpConnected(
        1, {setting("/scope-settings/frameWidth", 16), setting("/scope-settings/triggerMode", 1)});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dir " << c.dir << " level " << c.level << ": "
                                        << c.previous << " then " << c.current);
        apply(setting("/scope-settings/triggerDir", c.dir));
        apply(setting("/scope-settings/triggerLevel", c.level));
        apply(setting("/scope-settings/frameWidth", 16)); // positions back to 0
        scope->log(double(c.previous));
        scope->log(double(c.current));
        EXPECT_EQ(probe.triggeredAt(1), c.crossing);
    }
    // The first sample's predecessor is the last of the ring.
    apply(setting("/scope-settings/triggerDir", 0));
    apply(setting("/scope-settings/frameWidth", 16));
    for (int i = 0; i < 63; ++i)
        scope->log(0.0);
    scope->log(-1.0);
    scope->log(1.0);
    EXPECT_TRUE(probe.triggeredAt(0));
}

TEST_F(ScopeTest, AutoTriggerFiresAfterFramePlusHoldOffPlusTwoSamplesWithoutCrossing) {
    setUpConnected(
        1, {setting("/scope-settings/frameWidth", 16), setting("/scope-settings/holdOff", 3.0f)});
    ASSERT_EQ(probe.holdOffSamples(), 3);
    int examined = 0;
    while (!probe.collecting() && examined < 100) {
        logAndSearch({0.25f});
        ++examined;
    }
    EXPECT_EQ(examined, 16 + 3 + 2);
}

TEST_F(ScopeTest, NormalModeOnAConstantSignalNeverProducesAFrame) {
    setUpConnected(
        1, {setting("/scope-settings/frameWidth", 16), setting("/scope-settings/triggerMode", 1)});
    for (int i = 0; i < 500; ++i)
        logAndSearch({0.25f});
    EXPECT_TRUE(probe.armed());
    EXPECT_FALSE(probe.sendRequested());
}

struct OffsetCase {
    int frameWidth, upSampling, xOffset;
    int expectedIndex;
};

class ScopeOffsetTest : public ScopeTest, public testing::WithParamInterface<OffsetCase> {};

TEST_P(ScopeOffsetTest, TheCrossingLandsHalfAFramePlusTheOffsetIn) {
    const OffsetCase& c = GetParam();
    setUpConnected(2, {setting("/scope-settings/frameWidth", c.frameWidth),
                       setting("/scope-settings/upSampling", c.upSampling),
                       setting("/scope-settings/xOffset", c.xOffset),
                       setting("/scope-settings/triggerMode", 1)});
    int fl = probe.valuesPerFrame();
    // Channel 0 crosses 0 upwards at sample 40; channel 1 counts samples.
    for (int i = 0; i < 80 && !probe.sendRequested(); ++i)
        logAndSearch({i < 40 ? -1.0f : 1.0f, float(i)});
    ASSERT_TRUE(probe.sendRequested());
    const std::vector<float>& frame = probe.frame();
    EXPECT_EQ(frame[fl + c.expectedIndex], 40.0f);
    EXPECT_EQ(frame[c.expectedIndex], 1.0f);
    EXPECT_EQ(frame[c.expectedIndex - 1], -1.0f);
}

INSTANTIATE_TEST_SUITE_P(Offsets, ScopeOffsetTest,
                         testing::Values(OffsetCase{16, 1, 0, 8}, OffsetCase{16, 1, 4, 12},
                                         OffsetCase{16, 1, -3, 5}, OffsetCase{32, 2, 8, 12},
                                         OffsetCase{17, 1, 0, 8}));

TEST_F(ScopeTest, ASmallerHoldOffShortensTheCurrentOneAtTheNextSample) {
    setUpConnected(
        1, {setting("/scope-settings/frameWidth", 16), setting("/scope-settings/holdOff", 10.0f)});
    while (!probe.holding())
        logAndSearch({0.0f});
    EXPECT_EQ(probe.countdown(), 8 + 10);
    logAndSearch({0.0f});
    EXPECT_EQ(probe.countdown(), 17);
    apply(setting("/scope-settings/holdOff", 2.0f));
    logAndSearch({0.0f});
    EXPECT_EQ(probe.countdown(), 8 + 2);
    // Holding ends when the countdown was below 2, and the scope is armed again.
    for (int i = 0; i < 9; ++i)
        logAndSearch({0.0f});
    EXPECT_TRUE(probe.holding());
    logAndSearch({0.0f});
    EXPECT_TRUE(probe.armed());
}

TEST_F(ScopeTest, TheCustomTriggerRefusesUnlessArmedStartedCustomAndUnused) {
    setUpConnected(1, {setting("/scope-settings/frameWidth", 16)});
    EXPECT_FALSE(scope->trigger()); // auto mode
    apply(setting("/scope-settings/triggerMode", 2));
    for (int i = 0; i < 5; ++i)
        logAndSearch({float(i)});
    ASSERT_TRUE(scope->trigger());
    EXPECT_FALSE(scope->trigger()); // the marked point is not used yet
    EXPECT_TRUE(probe.customTriggered());
    // The mark is the next sample to be written: it triggers when the search reaches it.
    logAndSearch({5.0f});
    EXPECT_TRUE(probe.collecting());
    EXPECT_EQ(probe.triggerPointer(), 5);
    EXPECT_FALSE(scope->trigger()); // collecting, not armed
    while (!probe.armed())
        logAndSearch({0.0f});
    EXPECT_FALSE(probe.customTriggered());
    // Not while a rebuild resets the trigger state: the mark would outlive the reset.
    scope->parseMessage(setting("/scope-settings/frameWidth", 32));
    ASSERT_TRUE(probe.resizing());
    EXPECT_FALSE(scope->trigger());
    scope->setPlotMode();
    EXPECT_FALSE(probe.customTriggered());
    EXPECT_TRUE(scope->trigger());
    scope->stop();
    EXPECT_FALSE(scope->trigger());
}

TEST_F(ScopeTest, AFrameOf1280ValuesOnTwoChannelsIsOneDatagramOf10240Bytes) {
    setUpConnected(2, {setting("/scope-settings/frameWidth", 1280)});
    for (int i = 0; i < 3000 && !probe.sendRequested(); ++i)
        logAndSearch({float(i), float(100000 + i)});
    ASSERT_TRUE(probe.sendRequested());
    scope->sendBuffer();
    std::string datagram = frames.receive();
    ASSERT_EQ(datagram.size(), 10240u);
    std::vector<float> values(2560);
    std::memcpy(values.data(), datagram.data(), datagram.size());
    for (int i = 1; i < 1280; ++i) {
        ASSERT_EQ(values[i], values[0] + float(i)) << i;
        ASSERT_EQ(values[1280 + i], values[i] + 100000.0f) << i;
    }
}

// Logs a sine of amplitude 1 centred on bin 32 of 1024, the trigger task examining every
// sample, until a spectrum is ready.
void logBinCentredSine(Scope& scope, ScopeProbe& probe) {
    probe.clearSendRequest();
    for (int n = 0; n < 4096 && !probe.sendRequested(); ++n) {
        scope.log(double(std::sin(2.0f * kPi * 32.0f * float(n) / 1024.0f)));
        scope.triggerFFT();
    }
}

TEST_F(ScopeTest, TheSpectrumOfABinCentredSineReadsOneAtItsBin) {
    setUpConnected(1, {setting("/scope-settings/plotMode", 1),
                       setting("/scope-settings/FFTLength", 1024),
                       setting("/scope-settings/frameWidth", 512)});
    ASSERT_EQ(probe.FFTLength(), 1024);
    logBinCentredSine(*scope, probe);
    ASSERT_TRUE(probe.sendRequested());
    const std::vector<float>& frame = probe.frame();
    ASSERT_EQ(frame.size(), 512u);
    // One bin per point: point x shows bin x; point 0's range (bins 1 to 0) is empty.
    EXPECT_EQ(frame[0], 0.0f);
    EXPECT_NEAR(frame[32], 1.0f, 0.005f);
    EXPECT_NEAR(frame[31], 0.5f, 0.005f);
    EXPECT_NEAR(frame[33], 0.5f, 0.005f);
    for (int x : {1, 10, 29, 35, 100, 511})
        EXPECT_LT(frame[x], 0.01f) << x;

    apply(setting("/scope-settings/FFTYAxis", 1));
    logBinCentredSine(*scope, probe);
    ASSERT_TRUE(probe.sendRequested());
    EXPECT_NEAR(frame[32], 0.0f, 0.05f); // decibels
    EXPECT_NEAR(frame[31], -6.02f, 0.05f);
}

TEST_F(ScopeTest, FewerBinsThanPointsInterpolatesBetweenBins) {
    setUpConnected(1, {setting("/scope-settings/plotMode", 1),
                       setting("/scope-settings/FFTLength", 1024),
                       setting("/scope-settings/frameWidth", 1024)});
    logBinCentredSine(*scope, probe);
    ASSERT_TRUE(probe.sendRequested());
    const std::vector<float>& frame = probe.frame();
    EXPECT_NEAR(frame[64], 1.0f, 0.005f);  // bin 32
    EXPECT_NEAR(frame[65], 0.75f, 0.005f); // halfway between bins 32 and 33
    EXPECT_NEAR(frame[62], 0.5f, 0.005f);  // bin 31
}

TEST_F(ScopeTest, ARebuildKeepsBothPositionsInsideTheSmallerRing) {
    setUpConnected(
        1, {setting("/scope-settings/frameWidth", 64), setting("/scope-settings/triggerMode", 1)});
    for (int i = 0; i < 200; ++i)
        logAndSearch({0.0f});
    ASSERT_EQ(probe.writePointer(), 200);
    apply(setting("/scope-settings/frameWidth", 16));
    EXPECT_EQ(probe.channelWidth(), 64);
    EXPECT_EQ(probe.writePointer(), 0);
    EXPECT_EQ(probe.readPointer(), 0);
    EXPECT_TRUE(scope->isStarted());
    for (int i = 0; i < 100; ++i)
        logAndSearch({0.0f});
    EXPECT_EQ(probe.writePointer(), 100 % 64);
}

} // namespace
