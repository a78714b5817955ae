// What an effect's render sees when the runtime runs on the simulated board: a probe effect
// (setup, render and cleanup of its own) records the context block by block, with the board
// driving the analog inputs, digital lines and the button.
#include "PruSharedMemory.h"
#include "PulseIn.h"
#include "Tarn.h"
#include "board/Board.h"

#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

namespace psm = PruSharedMemory;

constexpr unsigned kBlocks = 64; // blocks the probe records
constexpr unsigned kMaxFloats = 64;

enum class Probe { view, holdAnalog, expander, digitalOutput, pulses };

// Written by setup (main thread) and render (audio task), read after the task was joined.
struct Seen {
    unsigned setupAnalogFrames = 99, setupAnalogIn = 99, setupAnalogOut = 99;
    unsigned blocks = 0;
    unsigned analogFrames[kBlocks], analogIn[kBlocks], analogOut[kBlocks], digitalFrames[kBlocks];
    float analogInFirst[kBlocks][kMaxFloats];  // analogInBuffer at render's start
    float analogOutFirst[kBlocks][kMaxFloats]; // analogOutBuffer at render's start
    uint32_t words[kBlocks][16];               // digitalWords at render's start
    unsigned muxStart[kBlocks];
    float muxRows[kBlocks][kMaxFloats]; // muxAnalogInBuffer at render's start
    int32_t pulses[16];
    unsigned pulseCount = 0;
};

Probe gProbe = Probe::view;
Seen gSeen;
PulseIn gPulseIn;

constexpr unsigned kPulseChannel = 3;
constexpr unsigned kDigitalOutChannel = 0;
constexpr unsigned kHeldBlock = 5; // holdAnalog: the one block that writes analog output 2
constexpr float kHeldValue = 0.25f;

} // namespace

bool setup(TarnContext* context, void*) {
    gSeen.setupAnalogFrames = context->analogFrameCount;
    gSeen.setupAnalogIn = context->analogInChannelCount;
    gSeen.setupAnalogOut = context->analogOutChannelCount;
    if (gProbe == Probe::pulses)
        gPulseIn.init(context, kPulseChannel, 1);
    return true;
}

void render(TarnContext* context, void*) TARN_NONBLOCKING {
    const unsigned b = gSeen.blocks;
    if (b < kBlocks) {
        gSeen.analogFrames[b] = context->analogFrameCount;
        gSeen.analogIn[b] = context->analogInChannelCount;
        gSeen.analogOut[b] = context->analogOutChannelCount;
        gSeen.digitalFrames[b] = context->digitalFrameCount;
        unsigned analog = context->analogFrameCount * context->analogInChannelCount;
        for (unsigned i = 0; i < analog && i < kMaxFloats; ++i) {
            gSeen.analogInFirst[b][i] = context->analogInBuffer[i];
            gSeen.analogOutFirst[b][i] = context->analogOutBuffer[i];
        }
        for (unsigned n = 0; n < context->digitalFrameCount && n < 16; ++n)
            gSeen.words[b][n] = context->digitalWords[n];
        gSeen.muxStart[b] = context->muxStartChannel;
        unsigned rows = context->muxChannelCount * context->analogInChannelCount;
        for (unsigned i = 0; i < rows && i < kMaxFloats && context->muxAnalogInBuffer; ++i)
            gSeen.muxRows[b][i] = context->muxAnalogInBuffer[i];
    }
    const unsigned channels = context->analogOutChannelCount;
    switch (gProbe) {
    case Probe::holdAnalog:
        if (b == kHeldBlock)
            for (unsigned f = 0; f < context->analogFrameCount; ++f)
                context->analogOutBuffer[f * channels + 2] = kHeldValue;
        break;
    case Probe::expander:
        for (unsigned f = 0; f < context->analogFrameCount; ++f)
            context->analogOutBuffer[f * channels + 1] = 0.0f;
        break;
    case Probe::digitalOutput:
        if (b == 10) {
            // Channel 0 becomes an output, high from the last frame on.
            unsigned last = context->digitalFrameCount - 1;
            for (unsigned n = 0; n < context->digitalFrameCount; ++n)
                context->digitalWords[n] &= ~(1u << kDigitalOutChannel);
            context->digitalWords[last] |= psm::digitalLevelBit(kDigitalOutChannel);
        }
        break;
    case Probe::pulses:
        // check throws only before init (see PulseIn.h), which setup did.
        TARN_UNCHECKED_BEGIN
        gPulseIn.check(context);
        TARN_UNCHECKED_END
        for (unsigned n = 0; n < context->digitalFrameCount; ++n)
            if (gPulseIn.pulseLengths[n] != 0 && gSeen.pulseCount < 16)
                gSeen.pulses[gSeen.pulseCount++] = gPulseIn.pulseLengths[n];
        break;
    case Probe::view:
        break;
    }
    gSeen.blocks = b + 1;
}

void cleanup(TarnContext*, void*) {}

namespace {

class RenderView : public testing::Test {
protected:
    void SetUp() override {
        tarn_host_use_private_registry();
        Tarn_defaultSettings(&settings);
        config.seconds = 0.05;
        config.onEnd = [this] { ended.store(true); };
    }

    // Runs audio on the board until its end (or the stop flag); returns the stdout printed.
    std::string runOnBoard(Probe probe) {
        gProbe = probe;
        gSeen = Seen{};
        board = std::make_unique<sim::Board>(config);
        board->install();
        testing::internal::CaptureStdout();
        EXPECT_EQ(Tarn_initAudio(&settings, nullptr), 0);
        EXPECT_EQ(Tarn_startAudio(), 0);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ended.load() && !Tarn_shouldStop() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Tarn_stopAudio();
        Tarn_cleanupAudio();
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        board->close();
        board->uninstall();
        return out;
    }

    TarnInitSettings settings;
    sim::BoardConfig config;
    std::atomic<bool> ended{false};
    std::unique_ptr<sim::Board> board;
};

TEST_F(RenderView, AnalogDisabledShowsNoAnalogToTheEffect) {
    settings.analogEnabled = 0;
    runOnBoard(Probe::view);
    EXPECT_EQ(gSeen.setupAnalogFrames, 0u);
    EXPECT_EQ(gSeen.setupAnalogIn, 0u);
    EXPECT_EQ(gSeen.setupAnalogOut, 0u);
    ASSERT_GT(gSeen.blocks, 20u);
    for (unsigned b = 0; b < 20; ++b) {
        EXPECT_EQ(gSeen.analogFrames[b] + gSeen.analogIn[b] + gSeen.analogOut[b], 0u);
        EXPECT_EQ(gSeen.digitalFrames[b], 16u);
    }
    // The DAC is never written.
    for (unsigned c = 0; c < 8; ++c)
        EXPECT_EQ(board->pru().dac.analogOut(c), 0) << c;
}

TEST_F(RenderView, AnAnalogOutputHoldsItsLastValueOnlyWhenAskedTo) {
    for (int hold : {1, 0}) {
        SCOPED_TRACE(hold ? "hold" : "no hold");
        settings.analogOutputsHold = hold;
        ended.store(false);
        runOnBoard(Probe::holdAnalog);
        ASSERT_GT(gSeen.blocks, kHeldBlock + 4);
        for (unsigned b = kHeldBlock + 1; b < kHeldBlock + 4; ++b)
            EXPECT_EQ(gSeen.analogOutFirst[b][2], hold ? kHeldValue : 0.0f) << "block " << b;
        EXPECT_EQ(gSeen.analogOutFirst[kHeldBlock][2], 0.0f);
        EXPECT_EQ(board->pru().dac.analogOut(2), hold ? 16384 : 0);
    }
}

TEST_F(RenderView, ExpanderInputsAreHighPassedAndDoubledAndOutputsCentred) {
    settings.expanderInputMask = 1;       // analog input 0
    settings.expanderOutputMask = 1 << 1; // analog output 1
    config.analog = {{0, 0, 0.5}};        // a constant half scale on input 0
    runOnBoard(Probe::expander);
    ASSERT_GT(gSeen.blocks, 4u);
    const unsigned channels = gSeen.analogIn[0], frames = gSeen.analogFrames[0];
    ASSERT_EQ(channels, 8u);
    const float x = float(sim::analogCode(0.5)) / 65536.0f;
    const float coefficient = float(1.0 / (62.83185307179586 / (176400.0 / 8) + 1.0));
    // After the first conversions the input is a step of height x: y(n) = c^(n+1) x, doubled.
    float in = 0, out = 0;
    for (unsigned b = 0; b < 4; ++b)
        for (unsigned f = 0; f < frames; ++f) {
            float xn = gSeen.analogInFirst[b][f * channels] == 0.0f && in == 0 ? 0.0f : x;
            float y = coefficient * ((out + xn) - in);
            in = xn;
            out = y;
            EXPECT_EQ(gSeen.analogInFirst[b][f * channels], y + y)
                << "block " << b << " frame " << f;
        }
    EXPECT_GT(out, 0.9f * x);
    // 0 on an expander output is the middle of the DAC's used range.
    EXPECT_EQ(board->pru().dac.analogOut(1), 30474);
}

TEST_F(RenderView, DigitalInputsShowTheirLevelsAndAnOutputKeepsItsLastLevel) {
    config.digital = {{0.01, 5, true}};
    runOnBoard(Probe::digitalOutput);
    ASSERT_GT(gSeen.blocks, 40u);
    // Input 5: low in the first block, high from some frame on, never low again.
    auto level = [](uint32_t word, unsigned channel) {
        return (word >> (psm::kDigitalLevelShift + channel)) & 1u;
    };
    EXPECT_EQ(level(gSeen.words[0][0], 5), 0u);
    EXPECT_EQ(level(gSeen.words[40][15], 5), 1u);
    unsigned changes = 0;
    for (unsigned b = 0; b < 40; ++b)
        for (unsigned n = 0; n < 16; ++n) {
            EXPECT_EQ(gSeen.words[b][n] & 0xFFFF, b <= 10 ? 0xFFFFu : 0xFFFEu) << b << " " << n;
            unsigned previous =
                n ? level(gSeen.words[b][n - 1], 5) : (b ? level(gSeen.words[b - 1][15], 5) : 0);
            changes += level(gSeen.words[b][n], 5) != previous;
        }
    EXPECT_EQ(changes, 1u);
    // Output 0, set high in the last frame of block 10, stays high in every frame after.
    for (unsigned b = 11; b < 40; ++b)
        for (unsigned n = 0; n < 16; ++n)
            EXPECT_EQ(level(gSeen.words[b][n], kDigitalOutChannel), 1u) << b << " " << n;
    EXPECT_TRUE(board->pru().pins.digitalIsOutput(kDigitalOutChannel));
    EXPECT_TRUE(board->pru().pins.digitalLevel(kDigitalOutChannel));
}

TEST_F(RenderView, PulseInMeasuresPulsesDrivenOnALine) {
    const double frame = 1.0 / 44100;
    config.digital = {{0.010, kPulseChannel, true},
                      {0.010 + 100 * frame, kPulseChannel, false},
                      {0.020, kPulseChannel, true},
                      {0.020 + 37 * frame, kPulseChannel, false}};
    runOnBoard(Probe::pulses);
    ASSERT_EQ(gSeen.pulseCount, 2u);
    EXPECT_EQ(gSeen.pulses[0], 100);
    EXPECT_EQ(gSeen.pulses[1], 37);
}

TEST_F(RenderView, MultiplexerRowsHoldThePreviousBlockUnderItsPositions) {
    settings.muxChannels = 8;
    // Input c at multiplexer position p reads a level of its own.
    auto level = [](unsigned position, unsigned channel) {
        return double(position * 8 + channel + 1) / 100.0;
    };
    config.muxLevel = level;
    runOnBoard(Probe::view);
    ASSERT_GT(gSeen.blocks, 8u);
    const unsigned frames = gSeen.analogFrames[0], channels = gSeen.analogIn[0];
    ASSERT_EQ(frames, 8u);
    ASSERT_EQ(channels, 8u);
    auto seen = [&](unsigned position, unsigned channel) {
        return float(sim::analogCode(level(position, channel))) / 65536.0f;
    };
    for (unsigned b = 2; b < 8; ++b) {
        // The block's frames follow the positions from muxStartChannel on...
        for (unsigned f = 0; f < frames; ++f)
            for (unsigned c = 0; c < channels; ++c)
                EXPECT_EQ(gSeen.analogInFirst[b][f * channels + c],
                          seen((gSeen.muxStart[b] + f) % 8, c))
                    << "block " << b << " frame " << f << " channel " << c;
        // ...and with 8 frames per block every row holds the previous block's reading.
        for (unsigned r = 0; r < 8; ++r)
            for (unsigned c = 0; c < channels; ++c)
                EXPECT_EQ(gSeen.muxRows[b][r * channels + c], seen(r, c))
                    << "block " << b << " row " << r << " channel " << c;
    }
}

class ButtonHeld : public RenderView, public testing::WithParamInterface<unsigned> {};

TEST_P(ButtonHeld, ElevenBlocksQuitTenDoNot) {
    const unsigned blocks = GetParam();
    const double press = 0.02, block = 16.0 / 44100;
    config.seconds = 0.1;
    config.button = {{press, true}, {press + blocks * block, false}};
    std::string out = runOnBoard(Probe::view);
    if (blocks >= 11) {
        EXPECT_EQ(out, "Button pressed, quitting\n");
        EXPECT_FALSE(ended.load());
        // The run stopped at the eleventh block of the press.
        EXPECT_NEAR(gSeen.blocks * block, press + 11 * block, 2 * block);
    } else {
        EXPECT_EQ(out, "");
        EXPECT_TRUE(ended.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Blocks, ButtonHeld, testing::Values(10u, 11u));

} // namespace
