// The oscillator bank: group rules, interpolation, phase wrapping, accumulation, and a
// two-group case whose golden bits are shared by the x86-64 and ARM runs.

#include "OscillatorBank_routines.h"
#include "numeric_test_support.h"

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Oscillator state and the block it renders into, filled with recognisable values.
struct Bank {
    // The output starts at 0.75 rather than 0, so a render that overwrites the block instead of
    // adding to it gives a different result.
    explicit Bank(size_t oscillators, size_t frames = 4)
        : phases(oscillators, 1.0f), increments(oscillators, 0.5f), amplitudes(oscillators, 0.25f),
          incrementSteps(oscillators, 0.125f), amplitudeSteps(oscillators, 0.0625f),
          output(frames, 0.75f) {}

    // Takes the frame count from output and the oscillator count from the caller. The table needs
    // one entry beyond the highest index a phase reaches, since interpolation reads entry i + 1.
    void render(int oscillatorCount, const float* table, int phaseMask) {
        oscillator_bank_neon(static_cast<int>(output.size()), output.data(), oscillatorCount,
                             phaseMask, phases.data(), increments.data(), amplitudes.data(),
                             incrementSteps.data(), amplitudeSteps.data(), table);
    }

    std::vector<float> phases, increments, amplitudes, incrementSteps, amplitudeSteps, output;
};

// Entry i equals i, so interpolating at phase p returns p. The seventeenth entry is the upper
// neighbour for phases from 15 to 16.
const std::array<float, 17> kRamp{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(OscillatorBank, RendersNothingWithoutAWholeGroupOrFrames) {
    struct Case {
        int frames;
        int oscillators;
    };
    for (Case c : {Case{4, 0}, Case{4, 2}, Case{4, 3}, Case{0, 8}, Case{-1, 8}}) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, " << c.oscillators << " osc");
        Bank bank(8);
        const Bank before = bank;
        // Called directly because render() derives the frame count from output and so could not
        // pass 0 or -1 for this bank.
        oscillator_bank_neon(c.frames, bank.output.data(), c.oscillators, 16, bank.phases.data(),
                             bank.increments.data(), bank.amplitudes.data(),
                             bank.incrementSteps.data(), bank.amplitudeSteps.data(), kRamp.data());
        EXPECT_EQ(bank.output, before.output);
        EXPECT_EQ(bank.phases, before.phases);
        EXPECT_EQ(bank.increments, before.increments);
        EXPECT_EQ(bank.amplitudes, before.amplitudes);
    }
}

TEST(OscillatorBank, LeavesTrailingOscillatorsOfAPartialGroupAlone) {
    Bank bank(8);
    bank.render(6, kRamp.data(), 16);
    for (size_t k = 0; k < 8; ++k) {
        // Six oscillators make one whole group, so 4 and 5 stay put along with 6 and 7. After four
        // frames the rendered ones stand at phase 3.75, increment 1.0 and amplitude 0.5, all
        // different from the start.
        bool rendered = k < 4;
        EXPECT_EQ(bank.phases[k] != 1.0f, rendered) << k;
        EXPECT_EQ(bank.increments[k] != 0.5f, rendered) << k;
        EXPECT_EQ(bank.amplitudes[k] != 0.25f, rendered) << k;
    }
    EXPECT_EQ(bank.incrementSteps, std::vector<float>(8, 0.125f));
    EXPECT_EQ(bank.amplitudeSteps, std::vector<float>(8, 0.0625f));
}

TEST(OscillatorBank, InterpolatesBetweenTableEntriesAndAccumulates) {
    std::array<float, 6> table{0, 0, 0, 1.0f, 2.0f, 0};
    Bank bank(4, 1);
    // Phase 3.25 reads entries 3 and 4 with weights 0.75 and 0.25: 1.0 * 0.75 + 2.0 * 0.25 = 1.25.
    // The other three oscillators have amplitude 0 and add nothing.
    bank.phases = {3.25f, 0, 0, 0};
    bank.amplitudes = {2.0f, 0, 0, 0};
    bank.amplitudeSteps = {0, 0, 0, 0};
    bank.render(4, table.data(), 4);
    EXPECT_EQ(bank.output[0], 0.75f + 1.25f * 2.0f);
}

// Negative and NaN phases convert to index 0, so they read the first two entries.
TEST(OscillatorBank, NegativeAndNaNPhasesReadTheFirstEntries) {
    const std::array<float, 2> table{2.0f, 4.0f};
    Bank bank(4, 1);
    bank.phases = {-0.5f, 0, 0, 0};
    bank.increments.assign(4, 0.0f);
    bank.incrementSteps.assign(4, 0.0f);
    bank.amplitudes = {1.0f, 0, 0, 0};
    bank.render(4, table.data(), 1);
    // Index 0 leaves a fraction of -0.5, which extrapolates below the first entry: 3.0 - 2.0 =
    // 1.0, added to 0.75.
    EXPECT_EQ(bank.output[0], 0.75f + (2.0f * 1.5f + 4.0f * -0.5f));
    EXPECT_EQ(bank.phases[0], -0.5f);

    // The lookup itself stays at index 0; NaN arrives through the fraction and then stays in the
    // phase and in the accumulated output.
    bank.phases[0] = std::numeric_limits<float>::quiet_NaN();
    bank.render(4, table.data(), 1);
    EXPECT_TRUE(std::isnan(bank.output[0]));
    EXPECT_TRUE(std::isnan(bank.phases[0]));
}

// Silent oscillators still move: phase 0 with increment 1.5 rising by 0.25 per frame
// passes 0, 1.5, 3.25, 5.25 (wrapped by 4 to 1.25) and ends at 3.5 after four frames.
TEST(OscillatorBank, SilentOscillatorsStillAdvanceAndWrap) {
    Bank bank(4);
    bank.phases.assign(4, 0.0f);
    bank.increments.assign(4, 1.5f);
    bank.incrementSteps.assign(4, 0.25f);
    bank.amplitudes.assign(4, 0.0f);
    bank.amplitudeSteps.assign(4, 0.0f);
    // Mask 4 wraps 5.25 because its integer part 5 has that bit set: 5 & 4 = 4 is subtracted.
    // Phase 3.25 has the bit clear and passes unchanged.
    bank.render(4, kRamp.data(), 4);
    EXPECT_EQ(bank.output, std::vector<float>(4, 0.75f));
    EXPECT_EQ(bank.phases, std::vector<float>(4, 3.5f));
    EXPECT_EQ(bank.increments, std::vector<float>(4, 2.5f));
    EXPECT_EQ(bank.amplitudes, std::vector<float>(4, 0.0f));
}

// The steps followed one operation at a time in scalar single precision.
void renderPlainly(Bank& bank, int phaseMask, const float* table) {
    for (size_t group = 0; group + 4 <= bank.phases.size(); group += 4) {
        for (size_t n = 0; n < bank.output.size(); ++n) {
            float v[4];
            for (size_t lane = 0; lane < 4; ++lane) {
                size_t k = group + lane;
                float& phase = bank.phases[k];
                // The C++ cast needs a phase above -1 that is not NaN. goldenBank() meets this:
                // its phases start at 0.3 or more and its increments stay positive for 24 frames.
                auto i = static_cast<uint32_t>(phase);
                float f = phase - static_cast<float>(i);
                v[lane] = table[i] * (1.0f - f) + table[i + 1] * f;
                // The phase moves by the increment before that increment steps, and the amplitude
                // below likewise scales the sample before it steps. Swapping either pair would
                // shift the sweep by one frame.
                phase = phase + bank.increments[k];
                bank.increments[k] = bank.increments[k] + bank.incrementSteps[k];
                v[lane] = v[lane] * bank.amplitudes[k];
                bank.amplitudes[k] = bank.amplitudes[k] + bank.amplitudeSteps[k];
                // phaseMask is a single bit equal to the table length. One subtraction is enough
                // while the increment stays below that length: from under 16, a phase then stays
                // under 32, and bit 16 tells whether to wrap.
                phase = phase - static_cast<float>(static_cast<uint32_t>(phase) &
                                                   static_cast<uint32_t>(phaseMask));
            }
            // Float addition is not associative, so this pairing and the single addition to the
            // block are part of the expected bits.
            bank.output[n] = bank.output[n] + ((v[0] + v[1]) + (v[2] + v[3]));
        }
    }
}

Bank goldenBank() {
    Bank bank(8, 24);
    for (size_t k = 0; k < 8; ++k) {
        bank.phases[k] = 1.7f * static_cast<float>(k) + 0.3f;
        // Increments start between 0.37 and 2.96, well under the table length of 16, and the
        // phases start below it too, the highest at 12.2.
        bank.increments[k] = 0.37f * static_cast<float>(k + 1);
        bank.incrementSteps[k] = (k % 2 ? 0.005f : -0.003f);
        bank.amplitudes[k] = 0.9f - 0.1f * static_cast<float>(k);
        bank.amplitudeSteps[k] = (k % 3 ? 0.0021f : -0.0013f);
    }
    for (size_t n = 0; n < bank.output.size(); ++n)
        bank.output[n] = 0.01f * static_cast<float>(n) - 0.1f;
    return bank;
}

std::array<float, 17> goldenTable() {
    std::array<float, 17> table{};
    // The remainder becomes an int before 5 is subtracted, because size_t would wrap below zero.
    // For i = 2, 14 % 11 = 3 gives -2 and then -0.4.
    for (size_t i = 0; i < 16; ++i)
        table[i] = static_cast<float>(static_cast<int>((i * 7) % 11) - 5) * 0.2f;
    // Repeats the first entry, so a phase between 15 and 16 blends back to the start of the cycle.
    table[16] = table[0];
    return table;
}

class OscillatorBankGolden : public RunFastModes {};
QUELL_IN_BOTH_RUNFAST_MODES(OscillatorBankGolden);

TEST_P(OscillatorBankGolden, TwoGroupsGiveTheSameBitsEverywhere) {
    const std::array<uint32_t, 24> outputBits{
        0xbf33b643, 0xbdc7e474, 0x3ec29212, 0xbebb0b55, 0xbfc238e4, 0xbe70cbd4,
        0x3f6f5741, 0xbe783292, 0x3e6e149b, 0x3f930665, 0x3f25d5db, 0xbf51325a,
        0xbf7c86b0, 0x3f491c3b, 0x3d98b2c6, 0x3f7acad9, 0x3f923f04, 0x3fc26930,
        0xbf4202d6, 0x3e039746, 0x3ef7c23d, 0xbee42cd7, 0xbe4528c4, 0xbed83c99};
    const std::array<uint32_t, 8> phaseBits{0x4105a1cd, 0x40a47ade, 0x41583121, 0x4124cccf,
                                            0x402b01f6, 0x41775c4c, 0x40fa9fba, 0x4093d74c};
    const std::array<uint32_t, 8> incrementBits{0x3e98937c, 0x3f5c28f4, 0x3f84dd2b, 0x3fcccccc,
                                                0x3fe3957d, 0x4015c29b, 0x402126e8, 0x40451ec4};
    const std::array<uint32_t, 8> amplitudeBits{0x3f5e69b6, 0x3f59b3cc, 0x3f401a33, 0x3f119ce9,
                                                0x3f0ce700, 0x3ee69acc, 0x3e89a020, 0x3e803472};

    const std::array<float, 17> table = goldenTable();
    Bank bank = goldenBank();
    bank.render(8, table.data(), 16);

    // The reference needs a fresh identical bank, since rendering changes the state, and it runs
    // in the same RunFast mode. The bit checks below then tie the result to fixed constants, and
    // they also tell 0.0 from -0.0.
    Bank plain = goldenBank();
    renderPlainly(plain, 16, table.data());
    EXPECT_EQ(bank.output, plain.output);
    EXPECT_EQ(bank.phases, plain.phases);
    EXPECT_EQ(bank.increments, plain.increments);
    EXPECT_EQ(bank.amplitudes, plain.amplitudes);

    for (size_t n = 0; n < outputBits.size(); ++n)
        EXPECT_EQ(bitsOf(bank.output[n]), outputBits[n]) << "frame " << n;
    for (size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(bitsOf(bank.phases[k]), phaseBits[k]) << "oscillator " << k;
        EXPECT_EQ(bitsOf(bank.increments[k]), incrementBits[k]) << "oscillator " << k;
        EXPECT_EQ(bitsOf(bank.amplitudes[k]), amplitudeBits[k]) << "oscillator " << k;
    }
}
} // namespace
