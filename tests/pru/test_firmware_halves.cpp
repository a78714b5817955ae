// The PRU program's buffer halves on the simulated board, with the test as the ARM side:
// audio, analog and digital data through the halves, the buffer-switch words, the status
// LED, the multiplexer selects, the stop handshake and the restart after an underrun.
#include "FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace fwtest;

namespace {

constexpr uint32_t kLedMask = 1u << 24;
constexpr unsigned kEventSwitch = 20;
constexpr unsigned kEventHalt = 19;

// Audio output frame n of block b: channel 0 in the low half-word.
uint32_t audioFrame(unsigned block, unsigned n) {
    return (uint32_t(0x4000 | block << 8 | n << 1 | 1) << 16) | (0x4000 | block << 8 | n << 1);
}
// Analog output sample of channel c in frame n of block b.
uint16_t analogSample(unsigned block, unsigned n, unsigned c) {
    return static_cast<uint16_t>(block << 12 | n << 4 | c);
}

void fillOutputs(FirmwareRig& rig, unsigned half, unsigned block) {
    for (unsigned n = 0; n < rig.audioFrames(); ++n)
        rig.audioOut(half)[n] = audioFrame(block, n);
    if (!rig.config().analog)
        return;
    uint16_t* analog = reinterpret_cast<uint16_t*>(rig.analogOut(half));
    for (unsigned n = 0; n < rig.analogFrames(); ++n)
        for (unsigned c = 0; c < rig.channels(); ++c)
            analog[n * rig.channels() + c] = analogSample(block, n, c);
}

struct Layout {
    bool analog;
    uint32_t channels;
    bool digital;
    sim::SlotPacing pacing = sim::SlotPacing::fast;
    uint32_t audioFrames = 16;
};
// The last one fills the audio area to the end of shared RAM and the analog area to the end
// of data RAM.
const Layout kLayouts[] = {{true, 2, true},
                           {true, 4, true},
                           {true, 8, true},
                           {false, 0, true},
                           {true, 8, false},
                           {true, 8, true, sim::SlotPacing::paced},
                           {true, 8, true, sim::SlotPacing::fast, 256}};

std::string describe(const Layout& l) {
    return (l.analog ? std::to_string(l.channels) + " analog channels" : "no analog") +
           (l.digital ? ", digital" : ", no digital") +
           (l.pacing == sim::SlotPacing::paced ? ", paced" : "") +
           ", F = " + std::to_string(l.audioFrames);
}

RigConfig configFor(const Layout& l) {
    RigConfig config;
    config.analog = l.analog;
    config.channels = l.channels;
    config.digital = l.digital;
    config.pacing = l.pacing;
    config.audioFrames = l.audioFrames;
    return config;
}

} // namespace

// The ARM side of the block loop: when word 1 turns to h, half 1 - h is complete; its
// inputs are read and its outputs refilled with the next block but one.
TEST(FirmwareHalves, AudioFramesPassUnchangedThroughTheirHalf) {
    constexpr unsigned kBlocks = 4;
    for (const Layout& layout : kLayouts) {
        SCOPED_TRACE(describe(layout));
        FirmwareRig rig(configFor(layout));
        const unsigned F = rig.audioFrames();
        rig.start();
        fillOutputs(rig, 0, 0);
        fillOutputs(rig, 1, 1);
        for (unsigned block = 0; block < kBlocks; ++block) {
            unsigned half = block % 2;
            ASSERT_EQ(rig.runToSwitch(), 1 - half);
            for (unsigned n = 0; n < F; ++n) {
                uint64_t frame = uint64_t(block) * F + n;
                uint32_t expected = uint32_t(FirmwareRig::inputSample(frame, 1)) << 16 |
                                    FirmwareRig::inputSample(frame, 0);
                ASSERT_EQ(rig.audioIn(half)[n], expected) << "block " << block << " frame " << n;
                ASSERT_EQ(rig.audioOut(half)[n], 0u) << "output word not zeroed after reading";
            }
            fillOutputs(rig, half, block + 2);
        }
        rig.runToSwitch(); // the last samples of the last block leave the serializer
        // Two silent slots of the start-up, then the blocks in order, channel 0 in slot 0.
        const auto& sent = rig.board.audio.transmitted();
        const auto& slots = rig.board.audio.transmittedSlots();
        ASSERT_GE(sent.size(), 2 + 2 * F * kBlocks);
        EXPECT_EQ(sent[0], 0);
        EXPECT_EQ(sent[1], 0);
        for (unsigned i = 0; i < 2 * F * kBlocks; ++i) {
            unsigned block = i / (2 * F), n = i % (2 * F) / 2, channel = i % 2;
            uint32_t frame = audioFrame(block, n);
            ASSERT_EQ(slots[2 + i], channel);
            ASSERT_EQ(sent[2 + i], channel ? frame >> 16 : frame & 0xFFFF) << "slot " << i;
        }
    }
}

TEST(FirmwareHalves, AnalogOutputsReachTheDacAndInputsArriveInOrder) {
    constexpr unsigned kBlocks = 3;
    // DAC channel address of logical output c.
    const uint32_t kDacAddress[8] = {6, 4, 2, 0, 1, 3, 5, 7};
    // Word 10 as the runtime writes it, and values the program rounds down to 8, 4 or 2.
    for (uint32_t channels : {2u, 4u, 8u, 3u, 7u, 12u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        RigConfig config;
        config.channels = channels;
        FirmwareRig rig(config);
        const unsigned A = rig.analogFrames(), C = rig.channels();
        rig.start();
        fillOutputs(rig, 0, 0);
        fillOutputs(rig, 1, 1);
        for (unsigned block = 0; block < kBlocks; ++block) {
            unsigned half = block % 2;
            ASSERT_EQ(rig.runToSwitch(), 1 - half);
            // Frame-major, input c at element n x C + c; the first sample is input 0's.
            const uint16_t* in = reinterpret_cast<const uint16_t*>(rig.analogIn(half));
            for (unsigned i = 0; i < A * C; ++i)
                ASSERT_EQ(in[i], FirmwareRig::adcCode(i % C))
                    << "block " << block << " sample " << i;
            for (unsigned w = 0; w < A * C / 2; ++w)
                ASSERT_EQ(rig.analogOut(half)[w], 0u) << "analog output word not zeroed";
            fillOutputs(rig, half, block + 2);
        }
        const auto& dac = rig.board.dac.words();
        ASSERT_GE(dac.size(), 2 + kBlocks * A * C);
        for (unsigned i = 0; i < kBlocks * A * C; ++i) {
            unsigned block = i / (A * C), n = i % (A * C) / C, c = i % C;
            uint32_t expected = 0x03000000 | kDacAddress[c] << 20 | analogSample(block, n, c) << 4;
            ASSERT_EQ(dac[2 + i].word, expected) << "DAC word " << i;
        }
        // Configuration word j >= 3 starts input (j - 1) mod C: two ahead of the one read.
        const auto& adc = rig.board.adc.configurationWords();
        for (size_t j = 3; j < adc.size(); ++j)
            ASSERT_EQ((adc[j] >> 9) & 7, (j - 1) % C) << "ADC word " << j;
    }
}

// Word 1 alternates, word 8 grows by A, event 20 marks every switch.
TEST(FirmwareHalves, SwitchWordsAndEvents) {
    FirmwareRig rig({});
    rig.word(14) = 0xDEAD; // the multiplexer is off: word 14 keeps what it held
    rig.start();
    for (unsigned k = 1; k <= 5; ++k) {
        ASSERT_EQ(rig.runToSwitch(), k % 2);
        EXPECT_EQ(rig.word(8), k * rig.analogFrames());
        // Word 1 is written once per switch, before that switch's event.
        ASSERT_EQ(rig.activeHalfStores.size(), k);
        EXPECT_EQ(rig.activeHalfStores[k - 1].half, k % 2);
        EXPECT_EQ(rig.activeHalfStores[k - 1].events, k - 1);
    }
    EXPECT_EQ(rig.events, std::vector<unsigned>(5, kEventSwitch));
    EXPECT_EQ(rig.word(14), 0xDEADu);
    EXPECT_TRUE(rig.outputs.empty()) << "R30 changed with the multiplexer off";
}

// 8 positions, A = 5: the low select field advances after channels 2-3, the high one after
// channels 6-7, and word 14 holds the low field at every switch.
TEST(FirmwareHalves, MultiplexerSelectsAndWordFourteen) {
    RigConfig config;
    config.audioFrames = 10;
    config.muxCode = 3;
    FirmwareRig rig(config);
    ASSERT_EQ(rig.analogFrames(), 5u);
    rig.start();
    rig.core().state().regs[30] = 0xFF; // bits 6 and 7 are not the multiplexer's
    for (unsigned k = 1; k <= 4; ++k) {
        rig.runToSwitch();
        EXPECT_EQ(rig.word(14), 5 * k % 8) << "switch " << k;
        // Word 14 is in place before word 1 tells the ARM side to read it.
        ASSERT_EQ(rig.activeHalfStores.size(), k);
        EXPECT_EQ(rig.activeHalfStores[k - 1].muxPosition, 5 * k % 8) << "switch " << k;
    }
    // Start-up drives the selects to 0, then each analog frame moves the low field, then
    // the high one.
    ASSERT_GE(rig.outputs.size(), 11u);
    EXPECT_EQ(rig.outputs[0], 0xC0u);
    for (unsigned f = 1; f <= 5; ++f) {
        EXPECT_EQ(rig.outputs[2 * f - 1], 0xC0 | f % 8 | (f - 1) % 8 << 3) << "frame " << f;
        EXPECT_EQ(rig.outputs[2 * f], 0xC0 | f % 8 | f % 8 << 3) << "frame " << f;
    }
    // A field moves only once the ADC has been given every input it selects for: the low
    // field after the step that configures inputs 4 and 5, the high one after the step that
    // configures inputs 0 and 1 of the next frame. Three ADC words at start-up, then eight
    // per analog frame.
    auto adcWordsBefore = [&rig](size_t traceLength) {
        size_t n = 0;
        for (size_t i = 0; i < traceLength; ++i)
            n += rig.trace[i].write && rig.trace[i].address == kMcspiTx1;
        return n;
    };
    for (unsigned f = 1; f <= 5; ++f) {
        EXPECT_EQ(adcWordsBefore(rig.outputsAt[2 * f - 1]), 3 + 8 * (f - 1) + 4) << "frame " << f;
        EXPECT_EQ(adcWordsBefore(rig.outputsAt[2 * f]), 3 + 8 * f) << "frame " << f;
    }

    // 4 positions wrap at 4; on PRU 0 the code is not honoured at all.
    config.muxCode = 2;
    FirmwareRig four(config);
    four.start();
    four.runToSwitch();
    EXPECT_EQ(four.word(14), 5u % 4);
    config.pruCore = 0;
    FirmwareRig pru0(config);
    pru0.word(14) = 0xDEAD;
    pru0.start();
    pru0.runToSwitch();
    EXPECT_EQ(pru0.word(14), 0xDEADu);
    EXPECT_TRUE(pru0.outputs.empty());
}

TEST(FirmwareHalves, DigitalChannelsFollowTheirWords) {
    // Channel k's line: bank 1 or 2 and bit, as the board wires them.
    const unsigned kBank[16] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
    const unsigned kBit[16] = {2, 3, 5, 4, 13, 12, 28, 18, 15, 14, 19, 1, 22, 24, 23, 25};
    for (uint32_t channels : {2u, 4u, 8u}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        RigConfig config;
        config.channels = channels;
        FirmwareRig rig(config);
        const unsigned F = rig.audioFrames();
        // Even channels are inputs, driven high when k is a multiple of 4; odd channels are
        // outputs whose level in frame n is bit k of n.
        uint32_t inputHigh = 0;
        for (unsigned k = 0; k < 16; k += 2) {
            rig.board.system.gpio(kBank[k]).driveInput(kBit[k], k % 4 == 0);
            inputHigh |= k % 4 == 0 ? 1u << (16 + k) : 0;
        }
        const uint32_t oeBefore[3] = {0, rig.board.system.gpio(1).outputEnable(),
                                      rig.board.system.gpio(2).outputEnable()};
        rig.start();
        auto wordFor = [](unsigned n) {
            uint32_t w = 0x5555; // directions: even channels inputs
            for (unsigned k = 1; k < 16; k += 2)
                w |= ((n >> (k / 2)) & 1) << (16 + k);
            return w | 0x55550000; // input levels preset high: sampling must overwrite them
        };
        for (unsigned n = 0; n < F; ++n)
            rig.digital(0)[n] = wordFor(n);
        ASSERT_EQ(rig.runToSwitch(), 1u);
        for (unsigned n = 0; n < F; ++n)
            EXPECT_EQ(rig.digital(0)[n], (wordFor(n) & 0xAAAAFFFF) | inputHigh) << "frame " << n;
        // One digital frame per audio frame: the next word is still as the ARM set it.
        EXPECT_EQ(rig.digital(0)[F], 0x0000FFFFu);
        uint32_t digitalLines[3] = {};
        for (unsigned k = 0; k < 16; ++k) {
            const sim::GpioBank& bank = rig.board.system.gpio(kBank[k]);
            EXPECT_EQ((bank.outputEnable() >> kBit[k]) & 1, k % 2 == 0 ? 1u : 0u) << "OE " << k;
            if (k % 2)
                EXPECT_EQ(bank.pinLevel(kBit[k]), ((F - 1) >> (k / 2)) & 1) << "line " << k;
            digitalLines[kBank[k]] |= 1u << kBit[k];
        }
        // The other lines of both banks (chip select, LED, the rest of the board) keep
        // their directions.
        for (unsigned b : {1u, 2u})
            EXPECT_EQ(rig.board.system.gpio(b).outputEnable() & ~digitalLines[b],
                      oeBefore[b] & ~digitalLines[b])
                << "GPIO" << b << " OE";
        // Digital frame n runs in the slot of audio frame n's channel 0: after the two silent
        // start-up words, its sample is the McASP write 2 n + 3.
        unsigned frame = 0, mcaspWrites = 0;
        for (const TracedAccess& a : rig.trace) {
            mcaspWrites += a.write && a.address == kMcaspXbuf2;
            if (!a.write && a.address == kGpio1 + kGpioOe && frame < F) {
                EXPECT_EQ(mcaspWrites, 2 * frame + 3) << "digital frame " << frame;
                ++frame;
            }
        }
        EXPECT_EQ(frame, F);
    }
}

TEST(FirmwareHalves, WithoutDigitalTheLinesAreNeverTouched) {
    RigConfig config;
    config.digital = false;
    FirmwareRig rig(config);
    rig.start();
    rig.runToSwitch();
    rig.runToSwitch();
    for (uint32_t bank : {kGpio1, kGpio2})
        for (uint32_t reg : {kGpioOe, kGpioDataIn})
            EXPECT_TRUE(rig.accesses(bank + reg, 4, false).empty()) << std::hex << bank + reg;
    EXPECT_EQ(rig.digital(0)[0], 0u);
}

// Output channel 1 is wired to input channel 4: the level sampled in frame n is the one
// driven in frame n - 1, because a frame's outputs change only after its inputs were read.
TEST(FirmwareHalves, DigitalOutputsChangeAfterInputsAreSampled) {
    FirmwareRig rig({});
    rig.board.system.gpio(2).setChangeHook([&rig](const sim::GpioBank& bank, uint32_t changed) {
        if (changed & 1u << 3)
            rig.board.system.gpio(1).driveInput(13, bank.pinLevel(3));
    });
    rig.start();
    const unsigned F = rig.audioFrames();
    for (unsigned n = 0; n < F; ++n) // channel 1 output toggling, channel 4 input
        rig.digital(0)[n] = 0x0010 | (n % 2) << 17;
    ASSERT_EQ(rig.runToSwitch(), 1u);
    for (unsigned n = 1; n < F; ++n)
        EXPECT_EQ((rig.digital(0)[n] >> 20) & 1, (n - 1) % 2) << "frame " << n;
}

// The LED follows bit 12 of word 8: with A = 128 it changes every 32 switches.
TEST(FirmwareHalves, LedTogglesEvery4096AnalogFrames) {
    RigConfig config;
    config.analog = false;
    config.audioFrames = 256;
    FirmwareRig rig(config);
    ASSERT_EQ(rig.analogFrames(), 128u);
    rig.start();
    unsigned changes = 0;
    bool last = false;
    for (unsigned k = 1; k <= 66; ++k) {
        rig.runToSwitch();
        bool lit = rig.board.system.gpio(1).pinLevel(24);
        EXPECT_EQ(lit, (k * 128 >> 12) & 1) << "switch " << k;
        changes += lit != last;
        last = lit;
    }
    EXPECT_EQ(changes, 2u);
    // One LED write per switch, to the set or the clear register.
    unsigned ledWrites = 0;
    for (const TracedAccess& a : rig.accesses(kGpio1 + kGpioClearDataOut, 8, true))
        ledWrites += a.value == kLedMask;
    EXPECT_EQ(ledWrites, 66u);
}

TEST(FirmwareHalves, WithoutLedWordsTheLedIsNeverTouched) {
    RigConfig config;
    config.led = false;
    FirmwareRig rig(config);
    rig.start();
    for (unsigned k = 0; k < 3; ++k)
        rig.runToSwitch();
    rig.word(0) = 1;
    ASSERT_TRUE(rig.runToHalt(10'000'000));
    for (const TracedAccess& a : rig.trace)
        if (a.write &&
            (a.address == kGpio1 + kGpioSetDataOut || a.address == kGpio1 + kGpioClearDataOut))
            EXPECT_EQ(a.value & kLedMask, 0u) << "LED written at cycle " << a.cycle;
    EXPECT_FALSE(rig.board.system.gpio(1).pinLevel(24));
}

// A stop request in the middle of a half: the half is completed and switched, then the
// McASP is reset, the DAC channel released, the LED turned off, event 19 raised.
TEST(FirmwareHalves, StopTakesEffectAtTheEndOfTheHalf) {
    using Write = std::pair<uint32_t, uint32_t>;
    for (bool analog : {true, false}) {
        SCOPED_TRACE(analog ? "analog" : "no analog");
        RigConfig config;
        config.analog = analog;
        FirmwareRig rig(config);
        const unsigned F = rig.audioFrames();
        rig.start();
        rig.runToSwitch();
        rig.runToSwitch();
        // Two silent words of the start-up, then 2 F samples per half.
        const size_t samplesAtSwitch = 2 + 2 * 2 * F;
        rig.runFor(analog ? 10000 : 1000); // a few slots into half 0
        ASSERT_LT(rig.accesses(kMcaspXbuf2, 4, true).size(), samplesAtSwitch + F);
        rig.word(0) = 1;
        ASSERT_TRUE(rig.runToHalt(10'000'000));

        EXPECT_EQ(rig.word(1), 1u);
        EXPECT_EQ(rig.events,
                  (std::vector<unsigned>{kEventSwitch, kEventSwitch, kEventSwitch, kEventHalt}));
        EXPECT_EQ(rig.accesses(kMcaspXbuf2, 4, true).size(), samplesAtSwitch + 2 * F);
        std::vector<Write> stop;
        for (const TracedAccess& a : rig.trace) {
            if (a.write && a.address == kMcasp + 0x44 && a.value == 0)
                stop.clear();
            if (a.write)
                stop.push_back({a.address, a.value});
        }
        std::vector<Write> expected = {{kMcasp + 0x44, 0}};
        if (analog) {
            expected.push_back({kMcspi + 0x12C, 0x18010FC5 & ~(1u << 13 | 1u << 27)});
            expected.push_back({kMcspi + 0x134, 1});
        }
        expected.push_back({kGpio1 + kGpioClearDataOut, kLedMask});
        EXPECT_EQ(stop, expected);
        EXPECT_FALSE(rig.board.system.gpio(1).pinLevel(24));
    }
}

// A missed slot (the frame clock running ten times too fast for a moment) makes the program
// start again from the top: the same set-up sequences, half 0 first, word 8 from 0.
TEST(FirmwareHalves, TransmitUnderrunRestartsTheProgram) {
    RigConfig config;
    config.pacing = sim::SlotPacing::paced;
    FirmwareRig rig(config);
    rig.start();
    rig.runToSwitch();
    rig.runToSwitch();
    auto gblctlResets = [&] {
        unsigned n = 0;
        for (const TracedAccess& a : rig.trace)
            n += a.write && a.address == kMcasp + 0x44 && a.value == 0;
        return n;
    };
    ASSERT_EQ(gblctlResets(), 1u);
    rig.board.frameClock.setRate(441000);
    for (unsigned i = 0; i < 100 && gblctlResets() < 2; ++i)
        rig.runFor(1000);
    rig.board.frameClock.setRate(44100);
    ASSERT_EQ(gblctlResets(), 2u) << "no restart after the underrun";
    EXPECT_GT(rig.board.system.mcasp().underrunCount(), 0u);

    const auto& dac = rig.board.dac.words();
    size_t dacWords = dac.size();
    EXPECT_EQ(rig.runToSwitch(), 1u);
    EXPECT_EQ(rig.word(8), rig.analogFrames());
    EXPECT_EQ(rig.runToSwitch(), 0u);
    // The converters were set up again.
    ASSERT_GT(dac.size(), dacWords);
    auto setupAgain = std::find_if(dac.begin() + 2, dac.end(),
                                   [](const auto& w) { return w.word == 0x07000000u; });
    ASSERT_NE(setupAgain, dac.end());
    EXPECT_EQ((setupAgain + 1)->word, 0x08000001u);
    // The McASP set-up replayed write for write.
    std::vector<std::pair<uint32_t, uint32_t>> mcasp;
    for (const TracedAccess& a : rig.accesses(kMcasp, kMcaspSize, true))
        mcasp.push_back({a.address, a.value});
    auto again = std::find(mcasp.begin() + 1, mcasp.end(), mcasp.front());
    ASSERT_GE(mcasp.end() - again, 44);
    EXPECT_EQ(std::vector(again, again + 44), std::vector(mcasp.begin(), mcasp.begin() + 44));
}

// A one-frame period with 8 channels gives A = 0: the halves are empty, and the program
// switches without writing past any area.
TEST(FirmwareHalves, EmptyHalvesSwitchWithoutTouchingTheBuffers) {
    RigConfig config;
    config.audioFrames = 1;
    FirmwareRig rig(config);
    ASSERT_EQ(rig.analogFrames(), 0u);
    rig.start();
    rig.word(0x2000 / 4) = 0x12345678; // first word of the audio area
    EXPECT_EQ(rig.runToSwitch(), 1u);
    EXPECT_EQ(rig.runToSwitch(), 0u);
    EXPECT_EQ(rig.word(8), 0u);
    EXPECT_EQ(rig.word(0x2000 / 4), 0x12345678u);
    EXPECT_EQ(rig.accesses(kMcaspXbuf2, 4, true).size(), 2u);
}
