// One capture driven by hand, as the audio task logs and the trigger task searches: which
// frames are stored, where a triggered frame puts the crossing, the custom mark, frames
// dropped while one waits, the spectrum of a known sine, and out-of-range settings.

#include "ScopeCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

using namespace tarn::scope;

// Runs ScopeCapture by hand in a single thread, so that each sample's effect on the trigger can be
// checked. Driven writes a sample, advances the ring and searches, and the trigger goes from armed
// through collecting to holding and back. A finished frame stays in the capture until frameSent()
// releases it, and frames completed meanwhile are dropped. Most spectrum tests give ScopeSpectrum
// a ring directly; the last one goes through the capture.
constexpr float kPi = 3.14159265358979f;

TEST(ScopeCapture, DownSamplingStoresTheLastFrameOfEachGroupInTimeDomainOnly) {
    struct Case {
        int plotMode, downSampling;
        std::vector<int> stored; // of frames 1 to 9
    } cases[] = {
        {0, 3, {3, 6, 9}},
        {0, 2, {2, 4, 6, 8}},
        {0, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {1, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.plotMode << " by " << c.downSampling);
        // Carries the position within a group from one call to the next. Starting at 1 with groups
        // of 3, frames 3, 6 and 9 are stored; in plot mode 1 the grouping is ignored and all nine
        // are.
        int group = 1;
        std::vector<int> stored;
        for (int frame = 1; frame <= 9; ++frame) {
            if (storesFrame(group, c.plotMode, c.downSampling))
                stored.push_back(frame);
        }
        EXPECT_EQ(stored, c.stored);
    }
}

// A capture with its live settings, logged into and searched one sample at a time.
struct Driven {
    explicit Driven(ScopeSettings s, unsigned channels = 1)
        : settings(s), capture(shapeFor(settings, channels, 1)) {
        // Works out the values derived from the settings, such as xOffsetSamples, before the first
        // search.
        updateXParams(settings, 1000.0f);
    }
    // Takes one value per channel, in channel order. Searching after every single sample lets a
    // test see the exact sample at which the phase changes.
    void log(std::initializer_list<float> values) {
        unsigned c = 0;
        for (float v : values)
            capture.write(c++, v);
        capture.advance();
        capture.search(settings);
    }
    // Copies the frame before releasing it, because the span only views the capture's memory. An
    // empty span means that no frame is ready, and then there is nothing to release.
    std::vector<float> takeFrame() {
        std::span<const float> frame = capture.finishedFrame();
        std::vector<float> copy(frame.begin(), frame.end());
        if (!frame.empty())
            capture.frameSent();
        return copy;
    }
    // Has to stay declared before capture: members are initialised in this order, and capture's
    // initialiser reads the settings.
    ScopeSettings settings;
    ScopeCapture capture;
};

// Trigger mode 1 waits for a crossing. The tests pass 0 for auto and 2 for the custom mark.
ScopeSettings timeDomain(int frameWidth, int triggerMode = 1) {
    ScopeSettings s;
    s.frameWidth = frameWidth;
    s.triggerMode = triggerMode;
    return s;
}

TEST(ScopeCapture, ANewCaptureIsSilentAndStartsAtTheRingsStart) {
    ScopeCapture capture(shapeFor(timeDomain(16), 2, 7));
    // The ring holds four frames of 16 samples. The frame size below counts both channels, 2 x 16
    // = 32.
    EXPECT_EQ(capture.width(), 64);
    EXPECT_EQ(capture.frameSize(), 32);
    EXPECT_EQ(capture.writeIndex(), 0);
    EXPECT_EQ(capture.readIndex(), 0);
    EXPECT_EQ(capture.shape().request, 7u);
    EXPECT_TRUE(capture.armed());
    for (int i = 0; i < capture.width(); ++i)
        ASSERT_EQ(capture.sample(1, i), 0.0f) << i;
    ScopeSettings spectra;
    spectra.plotMode = 1;
    spectra.fftLength = 256;
    spectra.frameWidth = 64;
    EXPECT_EQ(ScopeCapture(shapeFor(spectra, 1, 1)).width(), 512); // two transform lengths
}

TEST(ScopeCapture, TheFirstSamplesPredecessorIsTheLastOfTheRing) {
    Driven d(timeDomain(16));
    // Fills indexes 0 to 62, so the -1 lands on the ring's last index and the 1 wraps round to
    // index 0. The upward crossing is seen only if index 0 is compared with index 63.
    for (int i = 0; i < 63; ++i)
        d.log({0.0f});
    d.log({-1.0f}); // index 63
    EXPECT_EQ(d.capture.triggerState().phase, TriggerPhase::armed);
    d.log({1.0f}); // index 0 again
    EXPECT_EQ(d.capture.triggerState().phase, TriggerPhase::collecting);
    EXPECT_EQ(d.capture.triggerState().triggerPointer, 0);
    EXPECT_FALSE(d.capture.armed());
}

struct OffsetCase {
    int frameWidth, upSampling, xOffset;
    int expectedIndex;
};

class ScopeCaptureOffset : public testing::TestWithParam<OffsetCase> {};

// The crossing belongs at half the values of a frame plus the offset, both after up-sampling. For
// a width of 32, up-sampling 2 and offset 8, that is 16 / 2 + 8 / 2 = 12. An odd width of 17
// rounds its half down to 8.
TEST_P(ScopeCaptureOffset, TheCrossingLandsHalfAFramePlusTheOffsetIn) {
    const OffsetCase& c = GetParam();
    ScopeSettings s = timeDomain(c.frameWidth);
    s.upSampling = c.upSampling;
    s.xOffset = c.xOffset;
    Driven d(s, 2);
    int fl = valuesPerFrame(s);
    // Channel 0 crosses 0 upwards at sample 40; channel 1 counts samples.
    std::vector<float> frame;
    for (int i = 0; i < 80 && frame.empty(); ++i) {
        d.log({i < 40 ? -1.0f : 1.0f, float(i)});
        frame = d.takeFrame();
    }
    ASSERT_EQ(frame.size(), size_t(2 * fl));
    // Channels lie one after the other, so channel 1 starts at fl. As it counts samples, its value
    // names the sample that landed here: 40, the first after the crossing.
    EXPECT_EQ(frame[fl + c.expectedIndex], 40.0f);
    EXPECT_EQ(frame[c.expectedIndex], 1.0f);
    EXPECT_EQ(frame[c.expectedIndex - 1], -1.0f);
    // Steps of exactly one show that the frame has no gap or repeated sample, even where it was
    // read across the ring's end.
    for (int i = 1; i < fl; ++i)
        ASSERT_EQ(frame[fl + i], frame[fl] + float(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Offsets, ScopeCaptureOffset,
                         testing::Values(OffsetCase{16, 1, 0, 8}, OffsetCase{16, 1, 4, 12},
                                         OffsetCase{16, 1, -3, 5}, OffsetCase{32, 2, 8, 12},
                                         OffsetCase{17, 1, 0, 8}));

TEST(ScopeCapture, AFrameCompletedWhileTheLastWaitsIsDropped) {
    Driven d(timeDomain(16, 0)); // auto: a frame every 16 + 8 + 2 samples or so
    int frames = 0;
    for (int i = 0; i < 200; ++i) {
        d.log({float(i)});
        // Counts completed frames by the moment in the hold when 8 samples remain, without taking
        // any of them.
        frames += d.capture.triggerState().phase == TriggerPhase::holding &&
                  d.capture.triggerState().countdown == 8;
    }
    ASSERT_GT(frames, 2);
    std::vector<float> first = d.takeFrame();
    ASSERT_EQ(first.size(), 16u);
    // Only one frame was kept; those completed while it waited were not queued behind it.
    EXPECT_TRUE(d.takeFrame().empty());
    EXPECT_LT(first[0], 16.0f); // the first frame, not a later one written over it
}

TEST(ScopeCapture, TheCustomMarkTriggersWhereItPointsAndIsSpentWhenArmedAgain) {
    Driven d(timeDomain(16, 2));
    for (int i = 0; i < 5; ++i)
        d.log({float(i)});
    // Five samples were logged, at indexes 0 to 4, so the mark points at the next one to be
    // written.
    ASSERT_TRUE(d.capture.mark(5));
    EXPECT_FALSE(d.capture.mark(6)); // the first is not used yet
    d.log({5.0f});
    EXPECT_EQ(d.capture.triggerState().phase, TriggerPhase::collecting);
    EXPECT_EQ(d.capture.triggerState().triggerPointer, 5);
    EXPECT_FALSE(d.capture.mark(9)); // collecting, not armed
    // Logs silence until the frame and its hold are over. Only then is the capture armed and the
    // old mark gone.
    while (!d.capture.armed())
        d.log({0.0f});
    EXPECT_TRUE(d.capture.mark(20)); // spent: a new mark is taken
}

TEST(ScopeCapture, OutOfRangeHoldOffAndOffsetKeepTheSearchInsideTheRing) {
    for (int mode : {0, 1}) {
        ScopeSettings s = timeDomain(64, 0);
        s.plotMode = mode;
        s.fftLength = 256;
        s.downSampling = 100663549;
        s.holdOff = 3.0e38f;
        // The smallest int, written as a subtraction because 2147483648 does not fit an int.
        s.xOffset = -2147483647 - 1;
        Driven d(s, 2);
        // The derived offset is held at -268435456 instead of following the setting all the way
        // down.
        ASSERT_EQ(d.settings.xOffsetSamples, -(1 << 28));
        // 600 samples are more than the 512 of the ring in plot mode 1, so the write index wraps
        // while the pointer is being checked.
        for (int i = 0; i < 600; ++i) {
            d.log({float(i % 3), 0.0f});
            d.takeFrame();
            ASSERT_GE(d.capture.triggerState().triggerPointer, 0);
            ASSERT_LT(d.capture.triggerState().triggerPointer, d.capture.width());
        }
    }
}

// A sine of amplitude 1 centred on bin 32 of 1024, written into a ring of 2048.
std::vector<float> binCentredSine() {
    // A transform length of 1024 holds exactly 32 cycles and the ring 64, so the sine also runs on
    // smoothly from the ring's end to its start.
    std::vector<float> ring(2048);
    for (int n = 0; n < 2048; ++n)
        ring[n] = std::sin(2.0f * kPi * 32.0f * float(n) / 1024.0f);
    return ring;
}

std::vector<float> spectrumOf(const std::vector<float>& ring, SpectrumView view) {
    ScopeSpectrum spectrum(1024);
    // Atomics cannot be copied or moved, so the vector is built at its full size straight from the
    // floats.
    std::vector<std::atomic<float>> samples(ring.begin(), ring.end());
    std::vector<float> points(view.points);
    spectrum.compute(samples.data(), int(ring.size()), 1024, view, points.data());
    return points;
}

TEST(ScopeSpectrum, ABinCentredSineReadsOneAtItsBinAndZeroDecibels) {
    std::vector<float> ring = binCentredSine();
    std::vector<float> linear = spectrumOf(ring, {512, 1, 0, 0});
    // One bin per point: point x shows bin x; point 0's range (bins 1 to 0) is empty.
    EXPECT_EQ(linear[0], 0.0f);
    EXPECT_NEAR(linear[32], 1.0f, 0.005f);
    // Half height in the bins on either side is what a Hann window gives for a sine centred on a
    // bin. In decibels that is 20 log10(0.5), or -6.02.
    EXPECT_NEAR(linear[31], 0.5f, 0.005f);
    EXPECT_NEAR(linear[33], 0.5f, 0.005f);
    for (int x : {1, 10, 29, 35, 100, 511})
        EXPECT_LT(linear[x], 0.01f) << x;
    std::vector<float> decibels = spectrumOf(ring, {512, 1, 0, 1});
    EXPECT_NEAR(decibels[32], 0.0f, 0.05f);
    EXPECT_NEAR(decibels[31], -6.02f, 0.05f);
}

TEST(ScopeSpectrum, FewerBinsThanPointsInterpolatesAndDownSamplingZooms) {
    std::vector<float> ring = binCentredSine();
    // Both views give two points to a bin: 1024 points over all 512 bins, or 512 points over the
    // lower 256. Bin 32 is thus at point 64, and point 65 lies midway between 1 and 0.5, at 0.75.
    for (SpectrumView view : {SpectrumView{1024, 1, 0, 0}, SpectrumView{512, 2, 0, 0}}) {
        SCOPED_TRACE(view.points);
        std::vector<float> points = spectrumOf(ring, view);
        EXPECT_NEAR(points[64], 1.0f, 0.005f);  // bin 32
        EXPECT_NEAR(points[65], 0.75f, 0.005f); // halfway between bins 32 and 33
        EXPECT_NEAR(points[62], 0.5f, 0.005f);  // bin 31
    }
}

TEST(ScopeSpectrum, TheLogarithmicAxisShowsBinBNearPointLnBOverK) {
    // 512 bins over 512 points: point x covers bins about exp(k x) apart, k = ln 512 / 512.
    std::vector<float> ring = binCentredSine();
    std::vector<float> points = spectrumOf(ring, {512, 1, 1, 0});
    float k = std::log(512.0f) / 512.0f;
    // Solves exp(k x) = 32 for x, which gives point 284. Half of that, 142, is near bin 6 and far
    // from the sine, so it must read almost nothing.
    int at32 = int(std::lround(std::log(32.0f) / k));
    EXPECT_NEAR(points[at32], 1.0f, 0.01f);
    EXPECT_LT(points[at32 / 2], 0.01f);
}

TEST(ScopeCapture, ASpectrumFrameComesOncePerLengthAndHoldOffOfSamples) {
    ScopeSettings s;
    s.plotMode = 1;
    s.fftLength = 1024;
    s.frameWidth = 512;
    Driven d(s);
    std::vector<int> ready;
    for (int n = 0; n < 3000; ++n) {
        d.log({std::sin(2.0f * kPi * 32.0f * float(n) / 1024.0f)});
        std::vector<float> frame = d.takeFrame();
        if (!frame.empty()) {
            ready.push_back(n);
            // Any 1024 samples in a row hold 32 whole cycles, so the peak is 1 wherever the frame
            // starts.
            EXPECT_NEAR(frame[32], 1.0f, 0.005f) << n;
        }
    }
    // The second frame comes 1026 samples after the first, the transform length and two more. A
    // third at that pace would be due at 3076, after the loop has ended.
    EXPECT_EQ(ready, (std::vector<int>{1024, 2050}));
}

} // namespace
