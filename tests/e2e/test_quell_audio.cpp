// quell's audio on the simulated board against the offline renderer: the same samples two
// blocks and a frame later, knobs only after the start-up delay, analog off, the mute line.
#include "QuellTest.h"

#include <sndfile.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace e2e {
namespace {

// Every frame of `reference` appears `delay` frames later in `out`, which holds exactly the
// reference and the delay; the frames before are silent.
void expectDelayedCopy(const sim::StereoFrames& out, const sim::StereoFrames& reference,
                       size_t delay, size_t upTo = SIZE_MAX) {
    ASSERT_EQ(out.frames(), reference.frames() + delay);
    for (size_t f = 0; f < delay; ++f)
        ASSERT_EQ(out.samples[2 * f] | out.samples[2 * f + 1], 0) << "frame " << f;
    size_t frames = std::min(upTo, reference.frames());
    for (size_t f = 0; f < frames; ++f) {
        ASSERT_EQ(out.samples[2 * (f + delay)], reference.samples[2 * f]) << "frame " << f;
        ASSERT_EQ(out.samples[2 * (f + delay) + 1], reference.samples[2 * f + 1]) << "frame " << f;
    }
}

class QuellPeriod : public QuellTest, public testing::WithParamInterface<int> {};

TEST_P(QuellPeriod, EqualsTheOfflineRendererDelayedByTheLatency) {
    const size_t period = size_t(GetParam());
    std::string in = signal(1.5);
    Result r = quell(
        cat({"-p", std::to_string(period), "--sim-input", in, "--sim-output", dir.path("out.wav")},
            kUnityGains));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("RealtimeSanitizer"), std::string::npos) << r.err;
    expectDelayedCopy(wav(dir.path("out.wav")), rendered(in, period), latencyFrames(period));
}

INSTANTIATE_TEST_SUITE_P(Periods, QuellPeriod, testing::Values(16, 64));

// Without TARN_HOST_REGISTRY each program is a simulated board of its own: two started together
// over different files both run to the end, each output the renderer's for its own input.
TEST_F(QuellTest, TwoProgramsRunOnTwoBoardsAtOnce) {
    unsetenv(TARN_HOST_REGISTRY_VARIABLE);
    const std::string inputs[2] = {signal(8, "a.wav"), signal(6, "b.wav")};
    Result results[2];
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
        runs[i] = std::thread([&, i] {
            results[i] = run(launch(cat({QUELL_BIN, "--sim-input", inputs[i], "--sim-output",
                                         dir.path("out" + std::to_string(i) + ".wav")},
                                        kUnityGains)));
        });
    }
    for (std::thread& t : runs)
        t.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results[i].status, 0) << results[i].out << results[i].err;
        expectDelayedCopy(wav(dir.path("out" + std::to_string(i) + ".wav")),
                          rendered(inputs[i], 16), latencyFrames(16));
    }
}

TEST_F(QuellTest, AnImpulseShowsTheLatencyOfTwoBlocksAndAFrame) {
    // A click at frame 1000 of half a second of silence.
    std::string in = dir.path("click.wav");
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<int16_t> samples(22050, 0);
    samples[1000] = 16000;
    SNDFILE* sf = sf_open(in.c_str(), SFM_WRITE, &info);
    ASSERT_NE(sf, nullptr);
    sf_writef_short(sf, samples.data(), sf_count_t(samples.size()));
    sf_close(sf);
    for (int period : {16, 64}) {
        Result r = quell(cat(
            {"-p", std::to_string(period), "--sim-input", in, "--sim-output", dir.path("out.wav")},
            kUnityGains));
        ASSERT_EQ(r.status, 0) << r.err;
        sim::StereoFrames out = wav(dir.path("out.wav"));
        size_t first = 0;
        while (first < out.frames() && out.samples[2 * first] == 0)
            ++first;
        EXPECT_EQ(first, 1000 + latencyFrames(size_t(period))) << "period " << period;
    }
}

TEST_F(QuellTest, AKnobActsOnlyAfterTheStartUpDelayAndSaysSoOnce) {
    // Knob 0 (threshold) is turned at 1 s, inside the start-up delay (about 5.3 s at 16-frame
    // blocks), and again at 6 s, after it.
    std::string in = signal(6.5);
    writeFile(dir.path("knobs.txt"), "# threshold knob\n0 0 0\n1 0 0.75\n6 0 0.1\n");
    Result r = quell(cat({"--sim-input", in, "--sim-output", dir.path("out.wav"), "--sim-analog",
                          dir.path("knobs.txt")},
                         kUnityGains));
    ASSERT_EQ(r.status, 0) << r.err;
    // Each turn wakes the knob once; the first one lapses (a second of holding) before the
    // delay expires.
    EXPECT_EQ(r.out, "KNOB is ACTIVE: 0, 0.716634\n"
                     "KNOB 0 is INACTIVE.  Value: 0.749959\n"
                     "Startup Delay Expired\n"
                     "KNOB is ACTIVE: 0, 0.100013\n");
    sim::StereoFrames out = wav(dir.path("out.wav"));
    sim::StereoFrames reference = rendered(in, 16);
    const size_t delay = latencyFrames(16);
    // Up to the second turn the knob changed nothing; after it, the output differs.
    expectDelayedCopy(out, reference, delay, 6 * 44100);
    size_t differing = 0;
    for (size_t f = 6 * 44100; f < reference.frames(); ++f)
        differing += out.samples[2 * (f + delay)] != reference.samples[2 * f];
    EXPECT_GT(differing, 1000u);
}

TEST_F(QuellTest, WithAnalogOffTheCompressorKeepsItsSettings) {
    std::string in = signal(1.0);
    writeFile(dir.path("knobs.txt"), "0 0 0.9\n0.5 0 0.1\n");
    Result r = quell(cat({"--use-analog", "0", "--sim-input", in, "--sim-output",
                          dir.path("out.wav"), "--sim-analog", dir.path("knobs.txt")},
                         kUnityGains));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("Analog inputs disabled: running without knobs, the compressor keeps "
                         "its settings\n"),
              std::string::npos)
        << r.err;
    expectDelayedCopy(wav(dir.path("out.wav")), rendered(in, 16), latencyFrames(16));
}

TEST_F(QuellTest, AMutedAmplifierIsSilent) {
    std::string in = signal(0.5);
    Result r =
        quell(cat({"--mute-speaker", "1", "--sim-input", in, "--sim-output", dir.path("out.wav")},
                  kUnityGains));
    ASSERT_EQ(r.status, 0) << r.err;
    sim::StereoFrames out = wav(dir.path("out.wav"));
    EXPECT_EQ(out.frames(), 22050 + latencyFrames(16));
    EXPECT_EQ(std::count(out.samples.begin(), out.samples.end(), 0), long(out.samples.size()));
}

TEST_F(QuellTest, RecordsTheLedTogglingEvery4096AnalogFrames) {
    Result r = quell({"--sim-seconds", "0.5", "--sim-record", dir.path("record.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string record = readFile(dir.path("record.txt"));
    EXPECT_EQ(record.rfind("# seconds kind channel value\n", 0), 0u) << record;
    EXPECT_NE(record.find("0.000000 analog-out 0 0.000000\n"), std::string::npos) << record;
    EXPECT_NE(record.find("0.000000 digital 15 0\n"), std::string::npos) << record;
    // 8 channels at 22050 Hz: the LED changes every 4096 / 22050 s = 0.186 s.
    std::vector<double> ledChanges;
    size_t pos = 0;
    while ((pos = record.find(" led 0 ", pos)) != std::string::npos) {
        size_t start = record.rfind('\n', pos) + 1;
        ledChanges.push_back(std::stod(record.substr(start, pos - start)));
        ++pos;
    }
    ASSERT_EQ(ledChanges.size(), 3u) << record; // the first state, then two changes
    EXPECT_NEAR(ledChanges[2] - ledChanges[1], 4096.0 / 22050, 0.001);
}

} // namespace
} // namespace e2e

namespace e2e {
namespace {

// A short file played round and round: the line inputs are its passes one after another,
// and the output is the offline renderer's of those passes, cut at --sim-seconds.
TEST_F(QuellTest, ALoopedInputPlaysItsPassesOneAfterAnother) {
    const std::string in = signal(0.1); // 4410 frames
    const size_t frames = 15435;        // 0.35 s
    Result r = quell(cat({"--sim-input", in, "--sim-loop", "--sim-seconds", "0.35", "--sim-output",
                          dir.path("out.wav")},
                         kUnityGains));
    ASSERT_EQ(r.status, 0) << r.err;
    const sim::StereoFrames pass = wav(in);
    sim::StereoFrames passes;
    while (passes.frames() < frames)
        passes.samples.insert(passes.samples.end(), pass.samples.begin(), pass.samples.end());
    passes.samples.resize(2 * frames);
    sim::WavWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(dir.path("passes.wav"), error) &&
                writer.write(passes.samples.data(), passes.frames()) && writer.finish(true, error))
        << error;
    expectDelayedCopy(wav(dir.path("out.wav")), rendered(dir.path("passes.wav"), 16),
                      latencyFrames(16));
}

// A WAV header for 16-bit stereo at 44100 Hz whose data chunk claims `dataBytes`.
std::string wavHeader(uint32_t dataBytes) {
    std::string h;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(char(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        h.push_back(char(v));
        h.push_back(char(v >> 8));
    };
    h += "RIFF";
    u32(36 + dataBytes);
    h += "WAVEfmt ";
    u32(16);
    u16(1);         // PCM
    u16(2);         // channels
    u32(44100);     // rate
    u32(44100 * 4); // bytes a second
    u16(4);         // bytes a frame
    u16(16);        // bits
    h += "data";
    u32(dataBytes);
    return h;
}

// The input is read as it plays: a 2 GB file (sparse: silence) of which a second is played
// takes no more memory than a short one.
TEST_F(QuellTest, ALargeInputIsReadAsItPlaysInBoundedMemory) {
    constexpr uint32_t kDataBytes = 2000u << 20;
    const std::string in = dir.path("large.wav");
    writeFile(in, wavHeader(kDataBytes));
    ASSERT_EQ(truncate(in.c_str(), off_t(44) + kDataBytes), 0);
    Result r =
        quell({"--sim-input", in, "--sim-seconds", "1", "--sim-output", dir.path("out.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Warning"), std::string::npos) << r.err;
    EXPECT_EQ(wav(dir.path("out.wav")).frames(), 44100 + latencyFrames(16));
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 256 * 1024) << "peak resident kilobytes of a child";
    std::printf("peak resident memory of a child: %ld kB\n", usage.ru_maxrss);
}

} // namespace
} // namespace e2e
