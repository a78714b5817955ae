// The McSPI0 and CM_PER models against the AM335x register descriptions.

#include "soc/CmPer.h"
#include "soc/McSpi.h"
#include "soc/PrussCfg.h"

#include "RegisterAccess.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace sim;
using namespace sim::mcspi;

namespace {

// Answers with the complement of the word, so a test can work out the reply from what it sent, and
// logs each word's length and end cycle in call order. The complement fills all 32 bits even for
// shorter words, which leaves the trimming to the controller.
struct Echo : SpiDevice {
    bool select = true;
    std::vector<std::pair<uint32_t, unsigned>> words;
    bool selected() const override { return select; }
    uint32_t beginTransfer(uint32_t word, unsigned bits, uint64_t endCycle) override {
        words.push_back({word, bits});
        ends.push_back(endCycle);
        return ~word;
    }
    std::vector<uint64_t> ends;
};

// Bits 11:7 hold the word length less one: 0x1F here, 0x0F in the next constant.
constexpr uint32_t kDacConf = 0x18010FC5; // 32-bit words, CLKD 1
constexpr uint32_t kAdcConf = 0x18010784; // 16-bit words, CLKD 1

// spi is constructed from clock and cmPer, so both must stay declared ahead of it. Time moves only
// when a test changes clock.cycle.
struct McSpiFixture : ::testing::Test {
    Clock clock;
    CmPer cmPer;
    McSpi spi{clock, cmPer};
    Echo device;

    void SetUp() override {
        spi.attach(device);
        // With the module off, register accesses return clockDisabled, so this has to come ahead
        // of any register use.
        cmPer.enableModule(cmper::kSpi0Clkctrl);
    }
    uint32_t reg(uint32_t offset) { return prutest::readReg(spi, offset); }
    void set(uint32_t offset, uint32_t value) { prutest::writeReg(spi, offset, value); }
    // Clears the slave-mode setting that MODULCTRL has out of reset (0x4), since a transmit needs
    // both master mode and an enabled channel.
    void enableChannel(unsigned ch, uint32_t conf) {
        set(kModulctrl, 0);
        set(kCh0conf + ch * kChannelStride, conf);
        set(kCh0ctrl + ch * kChannelStride, kCtrlEn);
    }
};

} // namespace

TEST(CmPer, ModuleModeAndIdleState) {
    CmPer cm;
    uint32_t v;
    ASSERT_EQ(cm.read32(cmper::kSpi0Clkctrl, v), BusStatus::ok);
    // Bits 17:16 read 3 while the module is disabled and 0 once mode 2 is written; writing mode 0
    // brings the 3 back.
    EXPECT_EQ(v, 0x00030000u);
    ASSERT_EQ(cm.write32(cmper::kSpi0Clkctrl, 2), BusStatus::ok);
    ASSERT_EQ(cm.read32(cmper::kSpi0Clkctrl, v), BusStatus::ok);
    EXPECT_EQ(v, 0x2u);
    EXPECT_TRUE(cm.moduleEnabled(cmper::kSpi0Clkctrl));
    ASSERT_EQ(cm.write32(cmper::kSpi0Clkctrl, 0), BusStatus::ok);
    ASSERT_EQ(cm.read32(cmper::kSpi0Clkctrl, v), BusStatus::ok);
    EXPECT_EQ(v, 0x00030000u);
    EXPECT_EQ(cm.read32(0x050, v), BusStatus::noRegister);
}

TEST(PrussCfg, SyscfgResetAndStandbyInit) {
    PrussCfg cfg;
    uint32_t v;
    ASSERT_EQ(cfg.read32(prusscfg::kRevid, v), BusStatus::ok);
    EXPECT_EQ(v, 0x47000000u);
    ASSERT_EQ(cfg.read32(prusscfg::kSyscfg, v), BusStatus::ok);
    EXPECT_EQ(v, 0x1Au);
    EXPECT_FALSE(cfg.masterPortEnabled());
    // Clearing this one bit turns 0x1A into 0x0A, which opens the master port; the other bits are
    // written back as read.
    ASSERT_EQ(cfg.write32(prusscfg::kSyscfg, v & ~prusscfg::kStandbyInit), BusStatus::ok);
    EXPECT_TRUE(cfg.masterPortEnabled());
}

TEST_F(McSpiFixture, RefusedWhileTheModuleClockIsOff) {
    // Undoes the enable from SetUp. The accesses below go to spi directly because reg and set do
    // not return the bus status.
    cmPer.write32(cmper::kSpi0Clkctrl, 0);
    uint32_t v;
    EXPECT_EQ(spi.read32(kRevision, v), BusStatus::clockDisabled);
    EXPECT_EQ(spi.write32(kModulctrl, 0), BusStatus::clockDisabled);
}

TEST_F(McSpiFixture, ResetValuesAndSoftReset) {
    const std::pair<uint32_t, uint32_t> expected[] = {
        {kRevision, 0x40300A0B}, {kSysconfig, 0},        {kSysstatus, 1},
        {kModulctrl, 0x4},       {kCh0conf, 0x00060000}, {kCh0conf + kChannelStride, 0x00060000},
        {kCh0ctrl, 0},           {kIrqstatus, 0},        {kXferlevel, 0},
    };
    for (auto [offset, value] : expected)
        EXPECT_EQ(reg(offset), value) << std::hex << offset;
    // Moves MODULCTRL and channel 1's CONF and CTRL off their reset values, so the checks below
    // fail if the soft reset skips one of them.
    enableChannel(1, kAdcConf);
    set(kSysconfig, kSoftReset);
    EXPECT_EQ(reg(kModulctrl), 0x4u);
    EXPECT_EQ(reg(kCh0conf + kChannelStride), 0x00060000u);
    EXPECT_EQ(reg(kCh0ctrl + kChannelStride), 0u);
    EXPECT_EQ(reg(kSysstatus) & kResetDone, kResetDone);
}

// A word takes its bits at 24 MHz (CLKD 1): 32 bits = 267 core cycles, 16 bits = 134.
TEST_F(McSpiFixture, TransferEndsAfterItsBitsAtTheChannelClock) {
    // With 200 MHz core cycles, 32 bits take 32 * 200 / 24 = 266.67 cycles and 16 bits take
    // 133.33; both round up, so a word does not end early.
    EXPECT_EQ(McSpi::transferCycles(kDacConf, 32), 267u);
    EXPECT_EQ(McSpi::transferCycles(kAdcConf, 16), 134u);
    enableChannel(0, kDacConf);
    clock.cycle = 1000;
    EXPECT_EQ(reg(kCh0stat), kStatTxs | kStatEot | kStatTxffe | kStatRxffe);
    set(kTx0, 0x03400000);
    EXPECT_EQ(device.words, (std::vector<std::pair<uint32_t, unsigned>>{{0x03400000, 32}}));
    // The device is told the end, 1000 + 267, at the write itself, before the clock has moved.
    EXPECT_EQ(device.ends, std::vector<uint64_t>{1267});
    clock.cycle = 1266;
    EXPECT_EQ(reg(kCh0stat) & (kStatRxs | kStatEot), 0u);
    clock.cycle = 1267;
    EXPECT_EQ(reg(kCh0stat) & (kStatRxs | kStatEot), kStatRxs | kStatEot);
    // Reading RX0 takes the reply and so drops RXS; the interrupt status bits are separate and
    // stay until a 1 is written to them.
    EXPECT_EQ(reg(kRx0), ~0x03400000u);
    EXPECT_EQ(reg(kCh0stat) & kStatRxs, 0u);
    EXPECT_EQ(reg(kIrqstatus), kIrqRxFull | kIrqTxEmpty);
    set(kIrqstatus, kIrqRxFull);
    EXPECT_EQ(reg(kIrqstatus), kIrqTxEmpty);
}

// A transfer's end sets its IRQSTATUS bits when it happens: a write that clears them after
// the end clears them whether or not the status was read in between.
TEST_F(McSpiFixture, ClearingIrqStatusAfterAnEndClearsItsBits) {
    enableChannel(0, kDacConf);
    for (bool statusRead : {true, false}) {
        set(kIrqstatus, ~0u);
        set(kTx0, 0x03400000);
        // On the second pass no register is touched between the end and the clearing write, so
        // that write must itself account for the finished transfer first; otherwise the bits would
        // turn up afterwards in the read below.
        clock.cycle += 267;
        if (statusRead)
            EXPECT_EQ(reg(kCh0stat) & kStatRxs, kStatRxs);
        set(kIrqstatus, kIrqRxFull | kIrqTxEmpty);
        EXPECT_EQ(reg(kIrqstatus), 0u) << "status read: " << statusRead;
        // Takes the reply, so that no old word is left for the next pass.
        EXPECT_EQ(reg(kRx0), ~0x03400000u);
    }
}

TEST_F(McSpiFixture, WordLengthMasksTheReplyAndDeselectedDevicesHearNothing) {
    enableChannel(1, kAdcConf);
    set(kTx0 + kChannelStride, 0xF120);
    clock.cycle += 134;
    // ~0xF120 is 0xFFFF0EDF, and the 16-bit channel keeps the low half.
    EXPECT_EQ(reg(kRx0 + kChannelStride), 0x0EDFu);
    device.select = false;
    set(kTx0 + kChannelStride, 0xF320);
    clock.cycle += 134;
    EXPECT_EQ(reg(kRx0 + kChannelStride), 0u);
    EXPECT_EQ(device.words.size(), 1u);
}

TEST_F(McSpiFixture, TransmitRefusedOnADisabledChannelOrInSlaveMode) {
    set(kCh0conf, kDacConf);
    // The channel is disabled here too, but slave mode is the reason reported; the disabled
    // channel shows only once MODULCTRL is 0.
    EXPECT_EQ(spi.write32(kTx0, 1), BusStatus::refused);
    EXPECT_STREQ(spi.lastError(), "transmit while MODULCTRL selects slave mode");
    set(kModulctrl, 0);
    EXPECT_EQ(spi.write32(kTx0, 1), BusStatus::refused);
    EXPECT_STREQ(spi.lastError(), "transmit on a disabled channel");
    EXPECT_TRUE(device.words.empty());
}

// A transfer's length follows the CONF in force when its word is written.
TEST_F(McSpiFixture, EachTransferTakesTheTimeOfItsChannelsConfiguration) {
    enableChannel(0, kDacConf);
    set(kTx0, 1);
    set(kCh0conf, kAdcConf);
    set(kTx0, 2);
    set(kCh0conf, kDacConf);
    set(kTx0, 3);
    // The clock stays at 0, so the words queue back to back and each starts where the one before
    // ended: 267, 401, 668. beginTransfer has run for all three by now, ahead of the later words'
    // own start cycles.
    EXPECT_EQ(device.ends, (std::vector<uint64_t>{267, 267 + 134, 267 + 134 + 267}));
    EXPECT_EQ(device.words[1].second, 16u);
}

// stableUntil is exact: the status reads the same on every cycle before the bound it gives
// and differently on that cycle, whatever is queued (the program reading the replies as they
// come, or leaving them).
TEST(McSpiStatus, StableUntilIsTheCycleTheStatusNextChanges) {
    struct Case {
        const char* what;
        unsigned words;
        bool readReplies;
    } const cases[] = {
        {"one word", 1, true},
        {"three words, replies read", 3, true},
        {"three words, replies left", 3, false},
        {"a full FIFO", kFifoDepthWords, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Clock clock;
        CmPer cmPer;
        cmPer.enableModule(cmper::kSpi0Clkctrl);
        McSpi spi{clock, cmPer};
        Echo device;
        spi.attach(device);
        prutest::writeReg(spi, kModulctrl, 0);
        prutest::writeReg(spi, kCh0conf, kAdcConf);
        prutest::writeReg(spi, kCh0ctrl, kCtrlEn);
        clock.cycle = 1000;
        for (unsigned i = 0; i < c.words; ++i)
            prutest::writeReg(spi, kTx0, i);
        unsigned changes = 0;
        for (;;) {
            uint32_t status = prutest::readReg(spi, kCh0stat);
            // Taking a reply changes the status by itself, so it is read again; the bound must
            // describe the state after the read.
            if (c.readReplies && (status & kStatRxs)) {
                prutest::readReg(spi, kRx0);
                status = prutest::readReg(spi, kCh0stat);
            }
            uint64_t until = spi.stableUntil(kCh0stat);
            ASSERT_GT(until, clock.cycle);
            // kNever means that time alone changes nothing more, which holds only once the last
            // word has ended.
            if (until == kNever) {
                EXPECT_TRUE(status & kStatEot);
                break;
            }
            // Leaves with the clock on the bound itself, where the status must differ.
            while (++clock.cycle < until)
                ASSERT_EQ(prutest::readReg(spi, kCh0stat), status) << clock.cycle;
            ASSERT_NE(prutest::readReg(spi, kCh0stat), status) << clock.cycle;
            // Stops the test if the bounds never reach kNever.
            ASSERT_LT(++changes, 3 * kFifoDepthWords);
        }
        // The clock rests on the last change, which must be the last word's end: 1134 for one
        // word, 1402 for three, whether or not the replies were read.
        EXPECT_EQ(clock.cycle, 1000 + 134 * c.words);
    }
}
