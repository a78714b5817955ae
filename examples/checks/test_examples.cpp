// Each example runs as a user runs it, on the simulated board in lock-step for a second or
// two, with its own real-time registry and working directory; the checks look at what it
// should do: the line outputs, the files it writes, the board's record, its messages.
#include "LoopbackPeer.h"
#include "Program.h"
#include "ToneMeasure.h"
#include "board/AudioFiles.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using e2e::Result;

const std::vector<std::string> kUnityGains = {"--pga-gain-left", "0", "--pga-gain-right", "0",
                                              "--adc-level",     "0", "--dac-level",      "0"};
constexpr size_t kPeriod = 16;
constexpr size_t kLatency = 2 * kPeriod + 1; // two blocks and the serial port's frame

class Example : public testing::Test {
protected:
    Result runExample(const std::string& program, std::vector<std::string> args) {
        e2e::Launch what;
        what.args = {program};
        what.args.insert(what.args.end(), args.begin(), args.end());
        what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry")};
        what.workingDirectory = dir.dir();
        what.timeoutSeconds = 120;
        return e2e::run(what);
    }
    sim::StereoFrames wav(const std::string& path) {
        sim::StereoFrames audio;
        std::string error;
        EXPECT_TRUE(sim::readAudioFile(path, audio, error)) << error;
        return audio;
    }
    static std::vector<std::string> with(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
    e2e::TempDir dir;
};

TEST_F(Example, PassThroughCopiesTheLineInputsBitForBit) {
    const std::string in = dir.path("in.wav"), out = dir.path("out.wav");
    Result gen = e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "1.5", in}));
    ASSERT_EQ(gen.status, 0) << gen.err;
    Result r = runExample(EXAMPLE_PASSTHROUGH,
                          with({"--sim-input", in, "--sim-output", out}, kUnityGains));
    ASSERT_EQ(r.status, 0) << r.err;
    sim::StereoFrames input = wav(in), output = wav(out);
    ASSERT_EQ(output.frames(), input.frames() + kLatency);
    for (size_t i = 0; i < 2 * kLatency; ++i)
        ASSERT_EQ(output.samples[i], 0) << "sample " << i;
    for (size_t i = 0; i < input.samples.size(); ++i)
        ASSERT_EQ(output.samples[i + 2 * kLatency], input.samples[i]) << "sample " << i;
}

// The example's offline renderer: the same callbacks over the file, without the board's delay.
TEST_F(Example, PassThroughRenderCopiesTheFileBitForBit) {
    const std::string in = dir.path("in.wav"), out = dir.path("out.wav");
    Result gen = e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "1.5", in}));
    ASSERT_EQ(gen.status, 0) << gen.err;
    Result r = e2e::run(e2e::launch({EXAMPLE_PASSTHROUGH_RENDER, "--block", "64", in, out}));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
              "example-passthrough-render: " + in + " -> " + out + "\n");
    EXPECT_EQ(wav(out).samples, wav(in).samples);
    Result refused = e2e::run(e2e::launch({EXAMPLE_PASSTHROUGH_RENDER, in}));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "example-passthrough-render: expected an input and an output file\n"
                           "Try 'example-passthrough-render --help'.\n");
}

TEST_F(Example, KnobLoggerWritesTheKnobsTenTimesASecond) {
    // Knob 0 at a quarter, turned to three quarters at 0.5 s; knob 1 at a half.
    e2e::writeFile(dir.path("knobs-in.txt"), "0 0 0.25\n0 1 0.5\n0.5 0 0.75\n");
    Result r = runExample(EXAMPLE_KNOB_LOGGER,
                          {"--sim-analog", dir.path("knobs-in.txt"), "--sim-seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream text(e2e::readFile(dir.path("knobs.txt")));
    std::string line;
    ASSERT_TRUE(std::getline(text, line));
    EXPECT_EQ(line, "variable=[");
    std::vector<std::string> rows;
    while (std::getline(text, line) && line != "];")
        rows.push_back(line);
    EXPECT_EQ(line, "];");
    // One line every 0.1 s of the run and of the silence that ends it (33 frames).
    ASSERT_EQ(rows.size(), 11u);
    for (size_t i = 0; i < rows.size(); ++i) {
        double t = 0, knob0 = 0, knob1 = 0;
        ASSERT_EQ(std::sscanf(rows[i].c_str(), "%lf %lf %lf", &t, &knob0, &knob1), 3) << rows[i];
        EXPECT_NEAR(t, 0.1 * double(i), 1e-9) << rows[i];
        // The converters' first frame comes a block after the start; the turn a block late.
        if (i == 0)
            continue;
        EXPECT_EQ(knob1, 0.5) << rows[i];
        if (i <= 5)
            EXPECT_EQ(knob0, 0.25) << rows[i];
        else
            EXPECT_EQ(knob0, 0.75) << rows[i];
    }
}

TEST_F(Example, SynthPlaysTheMidiNotesAtTheirPitch) {
    // A4 (note 69, 440 Hz) from 0.2 s to 0.8 s, A5 (note 81, 880 Hz) from 1.0 s to 1.6 s, the
    // second ended by a note on of velocity 0.
    e2e::writeFile(dir.path("notes.txt"), "0.2 90 45 64\n0.8 80 45 00\n"
                                          "1.0 90 51 64   # A5\n1.6 90 51 00\n");
    Result r = runExample(EXAMPLE_SYNTH, {"--sim-midi", dir.path("notes.txt"), "--sim-seconds", "2",
                                          "--sim-output", dir.path("synth.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Reading from ALSA MIDI device hw:1,0,0\n");
    sim::StereoFrames out = wav(dir.path("synth.wav"));
    auto window = [&](double from, double to) {
        std::vector<int16_t> left;
        for (size_t n = size_t(from * 44100); n < size_t(to * 44100); ++n)
            left.push_back(out.samples[2 * n]);
        return left;
    };
    auto hertz = [&](double from, double to) {
        return quelltest::risingCrossingsPerSecond(window(from, to), to - from);
    };
    auto peak = [&](double from, double to) { return quelltest::peakOf(window(from, to)); };
    EXPECT_NEAR(hertz(0.3, 0.7), 440.0, 2.5);
    EXPECT_NEAR(hertz(1.1, 1.5), 880.0, 2.5);
    // Velocity 100: 0.2 x 100/127 of full scale.
    EXPECT_NEAR(peak(0.3, 0.7), 0.2 * 100 / 127 * 32768, 40);
    EXPECT_EQ(peak(0.0, 0.19), 0);
    EXPECT_EQ(peak(0.85, 0.95), 0);
    EXPECT_EQ(peak(1.7, 2.0), 0);
}

TEST_F(Example, TouchReportsTheSensorsFramesAsTouches) {
    // Layout 1 frames: none, then at 0.2 s one touch (raw 0x134, size 100), at 0.5 s a second
    // (raw 0x256, size 128), at 0.8 s none again.
    e2e::writeFile(dir.path("touch.txt"), "0.2 1F 34 FF F0 FF FF FF FF 64 00 00 00 00\n"
                                          "0.5 12 34 56 F0 FF FF FF FF 64 80 00 00 00\n"
                                          "0.8 FF FF FF FF FF FF FF FF 00 00 00 00 00\n");
    Result r =
        runExample(EXAMPLE_TOUCH, {"--sim-touch", dir.path("touch.txt"), "--sim-seconds", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "touches: 0\n"
                     "touches: 1 at 0.096 (size 0.392)\n"
                     "touches: 2 at 0.096 (size 0.392) at 0.187 (size 0.502)\n"
                     "touches: 0\n");
}

// The board's record: "seconds kind channel value" lines of one kind and channel.
std::vector<std::pair<double, double>> recorded(const std::string& text, const std::string& kind,
                                                unsigned channel) {
    std::vector<std::pair<double, double>> points;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        char name[32];
        double t = 0, value = 0;
        unsigned c = 0;
        if (std::sscanf(line.c_str(), "%lf %31s %u %lf", &t, name, &c, &value) == 4 &&
            name == kind && c == channel)
            points.emplace_back(t, value);
    }
    return points;
}

TEST_F(Example, AnalogAndDigitalDriveTheLfoAndTheBlinkAndMeasurePulses) {
    // Two pulses on digital input 1: 100 frames at 0.5 s, 37 frames at 1 s.
    e2e::writeFile(dir.path("pulses.txt"), "0.5 1 1\n" + std::to_string(0.5 + 100.0 / 44100) +
                                               " 1 0\n1.0 1 1\n" +
                                               std::to_string(1.0 + 37.0 / 44100) + " 1 0\n");
    Result r = runExample(EXAMPLE_ANALOG_DIGITAL,
                          {"--sim-seconds", "1.5", "--sim-digital", dir.path("pulses.txt"),
                           "--sim-record", dir.path("record.txt")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pulse of 100 frames on digital input 1\n"
                     "pulse of 37 frames on digital input 1\n");
    const std::string record = e2e::readFile(dir.path("record.txt"));

    // The LFO: from 0 to 1, rising through the middle every half second.
    auto lfo = recorded(record, "analog-out", 0);
    ASSERT_GT(lfo.size(), 1000u);
    double low = 1, high = 0;
    std::vector<double> rising;
    for (size_t i = 1; i < lfo.size(); ++i) {
        low = std::min(low, lfo[i].second);
        high = std::max(high, lfo[i].second);
        if (lfo[i - 1].second < 0.5 && lfo[i].second >= 0.5)
            rising.push_back(lfo[i].first);
    }
    EXPECT_LT(low, 0.001);
    EXPECT_GT(high, 0.999);
    ASSERT_GE(rising.size(), 2u);
    for (size_t i = 1; i < rising.size(); ++i)
        EXPECT_NEAR(rising[i] - rising[i - 1], 0.5, 0.001);

    // The blink: a change every 5512 frames (an eighth of a second), starting low.
    auto blink = recorded(record, "digital", 0);
    ASSERT_GE(blink.size(), 12u);
    for (size_t i = 0; i < blink.size(); ++i) {
        EXPECT_EQ(blink[i].second, i % 2) << blink[i].first;
        if (i >= 2)
            EXPECT_NEAR(blink[i].first - blink[i - 1].first, 5512.0 / 44100, 1e-5);
    }
    // The pulses on the input line itself, as driven.
    auto pulses = recorded(record, "digital", 1);
    EXPECT_EQ(pulses.size(), 5u);

    // A digital-input file the board cannot use is refused before audio starts.
    e2e::writeFile(dir.path("bad.txt"), "# pulses\n0.5 1 2\n");
    Result bad = runExample(EXAMPLE_ANALOG_DIGITAL, {"--sim-digital", dir.path("bad.txt")});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "Error: --sim-digital: '" + dir.path("bad.txt") +
                           "', line 2: the level '2' is not 0 or 1\n");
}

// The scope's two signals as the viewer shows them (quell-scope in batch, as text), on scope
// ports of the test's own (--sim-scope-ports), so that no other scope on the machine meets it.
TEST_F(Example, ScopeShowsASineAndASquareInPhase) {
    const std::string control = std::to_string(LoopbackPeer::freePort());
    const std::string client = std::to_string(LoopbackPeer::freePort());
    const std::string framePort = std::to_string(LoopbackPeer::freePort());
    e2e::Result frames, r;
    std::thread viewer([&] {
        frames = e2e::run(
            e2e::launch({QUELL_SCOPE_BIN, "--control-port", control, "--client-port", client,
                         "--frame-port", framePort, "--text", "--frames", "3", "--timeout", "30",
                         "--frame-width", "200", "--trigger-mode", "1"}));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    r = runExample(EXAMPLE_SCOPE, {"--sim-scope-ports", control + "," + client + "," + framePort,
                                   "--sim-realtime", "--sim-seconds", "4"});
    viewer.join();
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(frames.status, 0) << frames.err << r.err << r.out;
    // Every frame holds 200 points of both channels; the last (the scope has run a while,
    // its ring full) shows the two signals whole.
    std::istringstream text(frames.out);
    std::string line;
    std::vector<std::vector<std::pair<double, double>>> shown;
    while (std::getline(text, line)) {
        int channels = 0, width = 0;
        unsigned long long number = 0;
        if (std::sscanf(line.c_str(), "# frame %llu channels %d points %d", &number, &channels,
                        &width) == 3) {
            EXPECT_EQ(channels, 2);
            EXPECT_EQ(width, 200);
            shown.emplace_back();
            continue;
        }
        double sine = 0, square = 0;
        if (!shown.empty() && std::sscanf(line.c_str(), "%lf %lf", &sine, &square) == 2)
            shown.back().emplace_back(sine, square);
    }
    ASSERT_GE(shown.size(), 3u);
    for (const auto& frame : shown)
        EXPECT_EQ(frame.size(), 200u);
    double low = 0, high = 0;
    int agree = 0, clear = 0;
    for (auto [sine, square] : shown.back()) {
        low = std::min(low, sine);
        high = std::max(high, sine);
        EXPECT_EQ(std::fabs(square), 0.5) << sine;
        if (std::fabs(sine) > 0.1) {
            ++clear;
            agree += (sine > 0) == (square > 0);
        }
    }
    EXPECT_NEAR(high, 0.8, 0.01);
    EXPECT_NEAR(low, -0.8, 0.01);
    EXPECT_EQ(agree, clear);
}

} // namespace
