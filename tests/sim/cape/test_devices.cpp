// The cape's device models: DAC command words and channel addresses, the ADC's two-transfer
// result delay, chip selects, the digital lines and the frame clock's rate.

#include "cape/PruBoard.h"

#include <gtest/gtest.h>

using namespace sim;

namespace {

struct BoardFixture : ::testing::Test {
    PruBoard board{1};
    McSpi& spi = board.system.mcspi();

    void SetUp() override {
        ASSERT_EQ(spi.write32(mcspi::kModulctrl, 0), BusStatus::clockDisabled);
        board.system.cmPer().enableModule(cmper::kSpi0Clkctrl);
        ASSERT_EQ(spi.write32(mcspi::kModulctrl, 0), BusStatus::ok);
        for (unsigned ch : {0u, 1u}) {
            spi.write32(mcspi::kCh0conf + ch * mcspi::kChannelStride,
                        ch == 0 ? 0x18010FC5 : 0x18010784);
            spi.write32(mcspi::kCh0ctrl + ch * mcspi::kChannelStride, mcspi::kCtrlEn);
        }
        EXPECT_FALSE(board.dac.selected());
        EXPECT_FALSE(board.adc.selected());
    }
    // One transfer as the firmware makes it: chip select low, word, wait, chip select high.
    uint32_t transfer(unsigned ch, uint32_t word, uint64_t holdCycles = 300) {
        bool toDac = ch == 0;
        GpioBank& bank = board.system.gpio(toDac ? dac::kChipSelectBank : adc::kChipSelectBank);
        uint32_t cs = 1u << (toDac ? dac::kChipSelectBit : adc::kChipSelectBit);
        bank.write32(gpio::kClearDataOut, cs);
        EXPECT_EQ(spi.write32(mcspi::kTx0 + ch * mcspi::kChannelStride, word), BusStatus::ok);
        board.system.clock().cycle += holdCycles;
        bank.write32(gpio::kSetDataOut, cs);
        uint32_t rx = 0;
        EXPECT_EQ(spi.read32(mcspi::kRx0 + ch * mcspi::kChannelStride, rx), BusStatus::ok);
        return rx;
    }
};

} // namespace

TEST_F(BoardFixture, DacTakesCommandWordsOnlyWhileSelected) {
    transfer(0, 0x07000000);
    transfer(0, 0x08000001);
    EXPECT_TRUE(board.dac.referenceOn());
    // command 3, address 6 (cape output 0), value 0xBEEF; address 7 (output 7) 0x1234
    transfer(0, 0x03000000 | (6u << 20) | (0xBEEFu << 4));
    transfer(0, 0x03000000 | (7u << 20) | (0x1234u << 4));
    EXPECT_EQ(board.dac.value(6), 0xBEEF);
    EXPECT_EQ(board.dac.analogOut(0), 0xBEEF);
    EXPECT_EQ(board.dac.analogOut(7), 0x1234);
    transfer(1, 0xF120); // the ADC's chip select: the DAC does not listen
    ASSERT_EQ(board.dac.words().size(), 4u);
    EXPECT_EQ(board.dac.words()[0].word, 0x07000000u);
    // Write input registers, then update all from them.
    transfer(0, (0x0u << 24) | (3u << 20) | (0x0042u << 4));
    EXPECT_EQ(board.dac.value(3), 0u);
    transfer(0, (0x2u << 24) | (2u << 20) | (0x0007u << 4));
    EXPECT_EQ(board.dac.value(3), 0x42u);
    EXPECT_EQ(board.dac.value(2), 0x7u);
    transfer(0, 0x07000000);
    EXPECT_EQ(board.dac.value(6), 0u);
    EXPECT_FALSE(board.dac.referenceOn());
}

TEST_F(BoardFixture, AdcAnswersTwoTransfersAfterTheConfiguration) {
    for (unsigned ch = 0; ch < 8; ++ch)
        board.adc.setInput(ch, static_cast<uint16_t>(0x1000 * (ch + 1)));
    auto config = [](unsigned ch) { return 0xF120u | (ch << 9); };
    EXPECT_EQ(transfer(1, config(0)), 0u);
    EXPECT_EQ(transfer(1, config(0)), 0u);
    EXPECT_EQ(transfer(1, config(1)), 0x1000u); // the first input-0 configuration
    EXPECT_EQ(transfer(1, config(5)), 0x1000u);
    EXPECT_EQ(transfer(1, config(0)), 0x2000u);
    EXPECT_EQ(transfer(1, config(0)), 0x6000u);
    EXPECT_EQ(board.adc.configurationWords().size(), 6u);
    EXPECT_EQ(board.adc.configurationWords()[2], 0xF320u);
    transfer(0, 0x03000000); // not for the ADC
    EXPECT_EQ(board.adc.configurationWords().size(), 6u);
}

TEST_F(BoardFixture, DigitalLinesAndButtonAreTheirGpioBits) {
    board.pins.driveDigital(10, true); // GPIO1_19
    EXPECT_TRUE(board.system.gpio(1).pinLevel(19));
    EXPECT_FALSE(board.pins.digitalIsOutput(10));
    board.system.gpio(2).write32(gpio::kOe, ~(1u << 25)); // channel 15 = GPIO2_25
    board.system.gpio(2).write32(gpio::kSetDataOut, 1u << 25);
    EXPECT_TRUE(board.pins.digitalIsOutput(15));
    EXPECT_TRUE(board.pins.digitalLevel(15));
    EXPECT_TRUE(board.system.gpio(3).pinLevel(19)); // button released reads high
    board.pins.setButtonPressed(true);
    EXPECT_FALSE(board.system.gpio(3).pinLevel(19));
    EXPECT_FALSE(board.pins.ledOn());
    board.system.gpio(1).write32(gpio::kSetDataOut, 1u << 24);
    EXPECT_TRUE(board.pins.ledOn());
}

TEST_F(BoardFixture, FrameClockRateSetsTheSlotPeriod) {
    McAsp& m = board.system.mcasp();
    m.write32(mcasp::kSrctl0 + 8, mcasp::kSrmodTransmit);
    m.write32(mcasp::kGblctl, mcasp::kXsrclr | mcasp::kXsmrst | mcasp::kXfrst);
    EXPECT_EQ(m.nextEventCycle(), 2268u); // 200 MHz / 88200 slots per second
    m.advanceTo(2268);
    board.frameClock.setRate(48000);
    EXPECT_EQ(m.nextEventCycle(), 4536u); // the slot under way keeps its length: 4535.15
    m.advanceTo(4536);
    EXPECT_EQ(m.nextEventCycle(), 6619u); // then 2083.33 cycles per slot: 6618.48
    board.frameClock.setRunning(false);
    EXPECT_EQ(m.nextEventCycle(), kNever);
}

// 32 bits at 24 MHz take 267 cycles and 16 bits 134: a chip select raised sooner cuts the word.
TEST_F(BoardFixture, ChipSelectRaisedBeforeTheLastBitAbortsTheWord) {
    transfer(0, 0x03000000 | (0x1111u << 4), 266);
    transfer(0, 0x03000000 | (0x2222u << 4));
    EXPECT_EQ(board.dac.abortedTransfers(), 1u);
    ASSERT_EQ(board.dac.words().size(), 1u);
    EXPECT_EQ(board.dac.value(0), 0x2222u);
    transfer(1, 0xF120, 100);
    EXPECT_EQ(board.adc.abortedTransfers(), 1u);
    EXPECT_TRUE(board.adc.configurationWords().empty());
    EXPECT_EQ(board.adc.malformedTransfers(), 0u);
}
