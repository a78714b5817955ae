// The Faust example on the simulated board, in lock-step with every codec gain at 0 dB,
// against the class faust generates from the same lowpass.dsp run by a plain offline driver:
// the same samples, two blocks and a frame later, and a knob turn at the same frame.
#include "Program.h"
#include "board/AnalogScript.h"
#include "board/AudioFiles.h"

#include "ConvertSamples.h"
#include "FormatConvert.h"

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

// The DSP class, faust lowpass.dsp without an architecture: faust's code, not ours to warn about.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-parameter"
#include "lowpass-class.h"
#pragma clang diagnostic pop

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

constexpr uint32_t kBlock = 16;
constexpr size_t kLatency = 2 * kBlock + 1; // two blocks and the serial port's frame

// The DSP's sliders by label, to set them as the driver's knobs.
struct Sliders : UI {
    std::map<std::string, FAUSTFLOAT*> zones;
    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    void addButton(const char*, FAUSTFLOAT*) override {}
    void addCheckButton(const char*, FAUSTFLOAT*) override {}
    void addVerticalSlider(const char* l, FAUSTFLOAT* z, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                           FAUSTFLOAT) override {
        zones[l] = z;
    }
    void addHorizontalSlider(const char* l, FAUSTFLOAT* z, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                             FAUSTFLOAT) override {
        zones[l] = z;
    }
    void addNumEntry(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                     FAUSTFLOAT) override {}
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
};

// The knobs as the DSP's ranges take them: cutoff 100 to 10000 Hz on knob 0, volume 0 to 1 on
// knob 1; `turnBlock` is the first block that computes with `volumeAfter`.
struct Knobs {
    float cutoff, volume, volumeAfter;
    size_t turnBlock;
};

// What the effect reads for a knob at `position`: the board's converter code of it, as the
// runtime converts it.
float reading(float position) {
    const uint16_t code = sim::analogCode(position);
    float value;
    tarn::convertSamples(int16_to_float_analog, 1, &code, &value);
    return value;
}

// The class over the input, block by block, with the runtime's 16-bit conversions.
std::vector<int16_t> drive(const std::vector<int16_t>& input, Knobs knobs) {
    knobs.cutoff = reading(knobs.cutoff);
    knobs.volume = reading(knobs.volume);
    knobs.volumeAfter = reading(knobs.volumeAfter);
    example_faust_dsp dsp;
    dsp.init(44100);
    Sliders sliders;
    dsp.buildUserInterface(&sliders);
    std::vector<int16_t> output(input.size());
    std::vector<float> interleaved(2 * kBlock), in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(kBlock);
        out[c].resize(kBlock);
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    std::vector<int16_t> block(2 * kBlock);
    const size_t frames = input.size() / 2;
    for (size_t start = 0, b = 0; start < frames; start += kBlock, ++b) {
        std::fill(block.begin(), block.end(), int16_t(0));
        std::copy_n(input.begin() + std::ptrdiff_t(2 * start),
                    2 * std::min<size_t>(kBlock, frames - start), block.begin());
        tarn::convertSamples(int16_to_float_audio, block.size(), block.data(), interleaved.data());
        for (uint32_t n = 0; n < kBlock; ++n)
            for (int c = 0; c < 2; ++c)
                in[c][n] = interleaved[2 * n + size_t(c)];
        const float volume = b < knobs.turnBlock ? knobs.volume : knobs.volumeAfter;
        *sliders.zones.at("cutoff") = 100.0f + knobs.cutoff * (10000.0f - 100.0f);
        *sliders.zones.at("volume") = 0.0f + volume * (1.0f - 0.0f);
        dsp.compute(int(kBlock), inputs, outputs);
        for (uint32_t n = 0; n < kBlock; ++n)
            for (int c = 0; c < 2; ++c)
                interleaved[2 * n + size_t(c)] = out[c][n];
        tarn::convertSamples(float_to_int16_audio, block.size(), interleaved.data(), block.data());
        std::copy_n(block.begin(), 2 * std::min<size_t>(kBlock, frames - start),
                    output.begin() + std::ptrdiff_t(2 * start));
    }
    return output;
}

class FaustExample : public testing::Test {
protected:
    sim::StereoFrames wav(const std::string& path) {
        sim::StereoFrames audio;
        std::string error;
        EXPECT_TRUE(sim::readAudioFile(path, audio, error)) << error;
        return audio;
    }
    e2e::TempDir dir;
};

TEST_F(FaustExample, OnTheBoardEqualsTheGeneratedClassDelayedByTheLatency) {
    const std::string in = dir.path("in.wav"), out = dir.path("out.wav");
    e2e::Result gen = e2e::run(e2e::launch({QUELL_SIGGEN_BIN, "--seconds", "2", in}));
    ASSERT_EQ(gen.status, 0) << gen.err;
    // Volume turned from 0.75 to 0.25 at 1 s (frame 44100, the fifth frame of block 2756).
    e2e::writeFile(dir.path("knobs.txt"), "0 0 0.5\n0 1 0.75\n1 1 0.25\n");
    e2e::Launch what =
        e2e::launch({EXAMPLE_FAUST, "--sim-input", in, "--sim-output", out, "--sim-analog",
                     dir.path("knobs.txt"), "--pga-gain-left", "0", "--pga-gain-right", "0",
                     "--adc-level", "0", "--dac-level", "0"});
    what.environment = {std::string(TARN_HOST_REGISTRY_VARIABLE) + "=" + dir.path("registry")};
    e2e::Result r = e2e::run(what);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const sim::StereoFrames input = wav(in), board = wav(out);
    ASSERT_EQ(board.frames(), input.frames() + kLatency);
    // The turn is read from the first block that starts after it: block 2757, frame 44112.
    const size_t turnBlock = 44100 / kBlock + 1, turnFrame = turnBlock * kBlock;
    const std::vector<int16_t> expected = drive(input.samples, {0.5f, 0.75f, 0.25f, turnBlock});
    for (size_t i = 0; i < 2 * kLatency; ++i)
        ASSERT_EQ(board.samples[i], 0) << "sample " << i;
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(board.samples[i + 2 * kLatency], expected[i]) << "frame " << i / 2;
    // Without the turn the two differ from that frame on, and not before.
    const std::vector<int16_t> unturned = drive(input.samples, {0.5f, 0.75f, 0.75f, 0});
    size_t first = 0;
    while (first < expected.size() && expected[first] == unturned[first])
        ++first;
    EXPECT_EQ(first / 2, turnFrame);
}

} // namespace
