// The PRU program's start-up on the simulated board: the McASP and McSPI register sequences,
// the converter set-up transfers, the start-up marker and the constant table.
#include "FirmwareRig.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace fwtest;

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>; // (address, value)

Writes writesIn(const FirmwareRig& rig, uint32_t base, uint32_t size, size_t count) {
    Writes found;
    for (const TracedAccess& a : rig.accesses(base, size, true))
        if (found.size() < count)
            found.push_back({a.address, a.value});
    return found;
}

// Runs the start-up up to the first buffer switch.
void startAndSwitch(FirmwareRig& rig) {
    rig.start();
    ASSERT_EQ(rig.runToSwitch(), 1u);
}

// McASP0 set-up and release, register by register, then the one silent word of the
// start-up before the first sample.
const Writes kMcaspSetup = {
    {kMcasp + 0x44, 0},
    {kMcasp + 0x180, 0},
    {kMcasp + 0x184, 0},
    {kMcasp + 0x188, 0},
    {kMcasp + 0x18C, 0},
    {kMcasp + 0x190, 0},
    {kMcasp + 0x194, 0},
    {kMcasp + 0x04, 2},
    {kMcasp + 0x10, 0},
    {kMcasp + 0x14, 0x08000004},
    {kMcasp + 0x4C, 0},
    {kMcasp + 0x50, 0},
    {kMcasp + 0x64, 0xFFFF},
    {kMcasp + 0x68, 0x807C},
    {kMcasp + 0x6C, 0x100},
    {kMcasp + 0x70, 0x80},
    {kMcasp + 0x74, 0x8001},
    {kMcasp + 0x78, 3},
    {kMcasp + 0x7C, 0},
    {kMcasp + 0xA4, 0xFFFF},
    {kMcasp + 0xA8, 0x807C},
    {kMcasp + 0xAC, 0x100},
    {kMcasp + 0xB0, 0},
    {kMcasp + 0xB4, 0x8001},
    {kMcasp + 0xB8, 3},
    {kMcasp + 0xBC, 0},
    {kMcasp + 0x180, 2},
    {kMcasp + 0x188, 1},
    {kMcasp + 0x1000, 0},
    {kMcasp + 0x1008, 0},
    {kMcasp + 0xC0, 0xFF},
    {kMcasp + 0x80, 0xFF},
    // RGBLCTL/XGBLCTL read back GBLCTL, so each write carries the stages already released.
    {kMcasp + 0x60, 0x2},
    {kMcasp + 0xA0, 0x202},
    {kMcasp + 0x60, 0x203},
    {kMcasp + 0xA0, 0x303},
    {kMcasp + 0x60, 0x307},
    {kMcasp + 0xA0, 0x707},
    {kMcasp + 0x208, 0},
    {kMcasp + 0x60, 0x70F},
    {kMcasp + 0xA0, 0xF0F},
    {kMcasp + 0x60, 0xF1F},
    {kMcasp + 0xA0, 0x1F1F},
    {kMcasp + 0x208, 0},
};

// SPI0 clock, McSPI0 reset and channel set-up, then the five converter set-up transfers.
const Writes kSpiSetup = {
    {kCmPerSpi0Clkctrl, 2},       {kMcspi + 0x110, 2},      {kMcspi + 0x134, 0},
    {kMcspi + 0x148, 0},          {kMcspi + 0x128, 0},      {kMcspi + 0x12C, 0x18010FC5},
    {kMcspi + 0x140, 0x18010784}, {kMcspi + 0x134, 1},      {kMcspi + 0x148, 1},
    {kMcspi + 0x138, 0x07000000}, {kMcspi + 0x14C, 0xF120}, {kMcspi + 0x138, 0x08000001},
    {kMcspi + 0x14C, 0xF120},     {kMcspi + 0x14C, 0xF320},
};

} // namespace

TEST(FirmwareSetup, McaspSequenceWithAndWithoutAnalog) {
    for (bool analog : {true, false}) {
        SCOPED_TRACE(analog ? "analog" : "no analog");
        RigConfig config;
        config.analog = analog;
        FirmwareRig rig(config);
        startAndSwitch(rig);
        EXPECT_EQ(writesIn(rig, kMcasp, kMcaspSize, kMcaspSetup.size()), kMcaspSetup);
    }
}

TEST(FirmwareSetup, SpiSequenceAndConverterSetupForEveryChannelCount) {
    for (uint32_t channels : {2u, 4u, 8u}) {
        SCOPED_TRACE(channels);
        RigConfig config;
        config.channels = channels;
        FirmwareRig rig(config);
        startAndSwitch(rig);
        Writes spi;
        for (const TracedAccess& a : rig.trace)
            if (a.write && (a.address - kMcspi < kMcspiSize || a.address == kCmPerSpi0Clkctrl) &&
                spi.size() < kSpiSetup.size())
                spi.push_back({a.address, a.value});
        EXPECT_EQ(spi, kSpiSetup);
        // Each converter saw only its own words, at its own width: the chip selects work.
        const auto& dac = rig.board.dac.words();
        ASSERT_GE(dac.size(), 2u);
        EXPECT_EQ(dac[0].word, 0x07000000u);
        EXPECT_EQ(dac[1].word, 0x08000001u);
        for (size_t i = 0; i < dac.size(); ++i) {
            EXPECT_EQ(dac[i].bits, 32u);
            if (i >= 2)
                EXPECT_EQ(dac[i].word >> 24, 0x03u) << "DAC word " << i;
        }
        const auto& adc = rig.board.adc.configurationWords();
        ASSERT_GE(adc.size(), 3u);
        EXPECT_EQ(adc[0], 0xF120u);
        EXPECT_EQ(adc[1], 0xF120u);
        EXPECT_EQ(adc[2], 0xF320u);
        EXPECT_EQ(rig.board.adc.malformedTransfers(), 0u);
        // Every chip select stayed low until the last bit of its word.
        EXPECT_EQ(rig.board.dac.abortedTransfers(), 0u);
        EXPECT_EQ(rig.board.adc.abortedTransfers(), 0u);
        for (size_t i = 0; i < adc.size(); ++i)
            EXPECT_EQ(adc[i] & ~0x0E00u, 0xF120u) << "ADC word " << i;
    }
}

TEST(FirmwareSetup, WithoutAnalogTheSpiIsNeverTouched) {
    RigConfig config;
    config.analog = false;
    FirmwareRig rig(config);
    startAndSwitch(rig);
    rig.runToSwitch();
    EXPECT_TRUE(rig.accesses(kMcspi, kMcspiSize, false).empty());
    EXPECT_TRUE(rig.accesses(kCmPerSpi0Clkctrl, 4, false).empty());
    EXPECT_TRUE(rig.board.dac.words().empty());
    EXPECT_TRUE(rig.board.adc.configurationWords().empty());
    // The digital lines go with the converters: no digital frame without analog.
    EXPECT_TRUE(rig.accesses(kGpio1 + kGpioOe, 4, false).empty());
}

// The marker on GPIO1_28 spans the 100000 passes of a two-instruction loop, between the
// release of the high-frequency clocks and that of the bit clocks.
TEST(FirmwareSetup, StartupMarkerBetweenClockStages) {
    FirmwareRig rig({});
    startAndSwitch(rig);
    uint64_t raised = 0, lowered = 0, hclkReleased = 0, clkReleased = 0;
    for (const TracedAccess& a : rig.trace) {
        if (!a.write)
            continue;
        if (a.address == kGpio1 + kGpioSetDataOut && a.value == 1u << 28 && !raised)
            raised = a.cycle;
        if (a.address == kGpio1 + kGpioClearDataOut && a.value == 1u << 28 && !lowered)
            lowered = a.cycle;
        if (a.address == kMcasp + 0xA0 && a.value == 0x202)
            hclkReleased = a.cycle;
        if (a.address == kMcasp + 0x60 && a.value == 0x203)
            clkReleased = a.cycle;
    }
    EXPECT_LT(hclkReleased, raised);
    EXPECT_LT(lowered, clkReleased);
    EXPECT_GE(lowered - raised, 200000u);
    EXPECT_LT(lowered - raised, 200100u);
}

TEST(FirmwareSetup, ConstantTableOfTheNamedCore) {
    for (unsigned core : {0u, 1u}) {
        SCOPED_TRACE(core);
        RigConfig config;
        config.pruCore = core;
        FirmwareRig rig(config);
        startAndSwitch(rig);
        EXPECT_EQ(rig.core().constant(24), 0x00000000u);
        EXPECT_EQ(rig.core().constant(28), 0x00012000u);
    }
}
