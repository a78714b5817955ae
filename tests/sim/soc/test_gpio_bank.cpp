// The GPIO bank model against the AM335x GPIO register descriptions.

#include "soc/GpioBank.h"

#include "RegisterAccess.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace sim;
using namespace sim::gpio;

using prutest::readReg;

TEST(GpioBank, ResetValues) {
    GpioBank bank(1);
    const std::pair<uint32_t, uint32_t> expected[] = {
        {0x000, 0x50600801}, {0x010, 0}, {0x024, 0}, {0x02C, 0}, {0x034, 0}, {0x114, 1}, {0x130, 0},
        {0x134, 0xFFFFFFFF}, {0x138, 0}, {0x13C, 0}, {0x140, 0}, {0x148, 0}, {0x150, 0}, {0x194, 0},
    };
    for (auto [offset, value] : expected)
        EXPECT_EQ(readReg(bank, offset), value) << std::hex << offset;
    EXPECT_STREQ(bank.name(), "GPIO1");
}

TEST(GpioBank, OutputsFollowDataOutThroughSetAndClear) {
    GpioBank bank(2);
    ASSERT_EQ(bank.write32(0x134, ~0x30u), BusStatus::ok); // bits 4, 5 outputs
    ASSERT_EQ(bank.write32(0x194, 0x31), BusStatus::ok);   // SETDATAOUT
    EXPECT_EQ(readReg(bank, 0x13C), 0x31u);
    EXPECT_EQ(bank.pinLevels(), 0x30u); // bit 0 is an input: DATAOUT does not reach the pin
    ASSERT_EQ(bank.write32(0x190, 0x10), BusStatus::ok); // CLEARDATAOUT
    EXPECT_EQ(readReg(bank, 0x13C), 0x21u);
    EXPECT_EQ(readReg(bank, 0x138), 0x20u); // DATAIN reads output pins too
    EXPECT_EQ(readReg(bank, 0x194), 0x21u); // SETDATAOUT reads back DATAOUT
}

TEST(GpioBank, DrivenInputReachesDataInOnlyWhileInput) {
    GpioBank bank(3);
    bank.driveInput(19, true); // the cape button, GPIO 115
    EXPECT_EQ(readReg(bank, 0x138), 1u << 19);
    ASSERT_EQ(bank.write32(0x134, ~(1u << 19)), BusStatus::ok); // now an output, DATAOUT 0
    EXPECT_FALSE(bank.pinLevel(19));
    ASSERT_EQ(bank.write32(0x134, ~0u), BusStatus::ok);
    EXPECT_TRUE(bank.pinLevel(19));
}

TEST(GpioBank, ChangeHookSeesEachChangedBitOnce) {
    GpioBank bank(0);
    std::vector<uint32_t> changes;
    bank.setChangeHook([&](const GpioBank& b, uint32_t changed) {
        EXPECT_EQ(b.index(), 0u);
        changes.push_back(changed);
    });
    bank.driveInputs(0x3, 0x1);
    bank.driveInputs(0x3, 0x1);                       // no change, no call
    ASSERT_EQ(bank.write32(0x134, 0), BusStatus::ok); // all outputs, DATAOUT 0: bit 0 falls
    EXPECT_EQ(changes, (std::vector<uint32_t>{0x1, 0x1}));
    EXPECT_EQ(bank.changeCount(), 2u);
}

// A listener hears only changes of the bits it watches, after the hook, until removed.
TEST(GpioBank, ListenersHearTheirWatchedBitsUntilRemoved) {
    GpioBank bank(0);
    std::vector<std::pair<char, uint32_t>> heard;
    bank.setChangeHook([&](const GpioBank&, uint32_t changed) { heard.push_back({'h', changed}); });
    auto note = [](void* context, const GpioBank&, uint32_t changed) {
        auto* log = static_cast<std::vector<std::pair<char, uint32_t>>*>(context);
        log->push_back({'l', changed});
    };
    bank.addChangeListener(0x4, note, &heard);
    bank.driveInputs(0x3, 0x3); // bits 0, 1: not watched
    bank.driveInputs(0x6, 0x4); // bits 1, 2 change
    bank.removeChangeListeners(&heard);
    bank.driveInputs(0x4, 0x0);
    EXPECT_EQ(heard, (std::vector<std::pair<char, uint32_t>>{
                         {'h', 0x3}, {'h', 0x6}, {'l', 0x6}, {'h', 0x4}}));
}

TEST(GpioBank, EdgeAndLevelInterruptStatusIsWriteOneToClear) {
    GpioBank bank(1);
    ASSERT_EQ(bank.write32(0x148, 0x1), BusStatus::ok); // RISINGDETECT bit 0
    ASSERT_EQ(bank.write32(0x144, 0x2), BusStatus::ok); // LEVELDETECT1 bit 1
    ASSERT_EQ(bank.write32(0x034, 0x3), BusStatus::ok); // IRQSTATUS_SET_0
    bank.driveInputs(0x3, 0x3);
    EXPECT_EQ(readReg(bank, 0x02C), 0x3u);
    EXPECT_EQ(readReg(bank, 0x030), 0x0u); // line 1 not enabled
    EXPECT_EQ(readReg(bank, 0x028), 0x3u);
    ASSERT_EQ(bank.write32(0x02C, 0x3), BusStatus::ok);
    EXPECT_EQ(readReg(bank, 0x02C), 0x2u); // the level is still high: its status comes back
    bank.driveInput(1, false);
    ASSERT_EQ(bank.write32(0x02C, 0x2), BusStatus::ok);
    EXPECT_EQ(readReg(bank, 0x02C), 0x0u);
    ASSERT_EQ(bank.write32(0x03C, 0x1), BusStatus::ok); // IRQSTATUS_CLR_0
    EXPECT_EQ(readReg(bank, 0x034), 0x2u);
}

TEST(GpioBank, SoftResetRestoresRegistersAndKeepsOutsideDrive) {
    GpioBank bank(2);
    bank.driveInput(7, true);
    ASSERT_EQ(bank.write32(0x134, 0), BusStatus::ok);
    ASSERT_EQ(bank.write32(0x13C, 0xF0), BusStatus::ok);
    ASSERT_EQ(bank.write32(0x010, 0x2), BusStatus::ok);
    EXPECT_EQ(readReg(bank, 0x134), 0xFFFFFFFFu);
    EXPECT_EQ(readReg(bank, 0x13C), 0u);
    EXPECT_EQ(bank.pinLevels(), 1u << 7);
}

TEST(GpioBank, OffsetsWithoutRegisterAreRefused) {
    GpioBank bank(0);
    uint32_t value;
    for (uint32_t offset : {0x004u, 0x100u, 0x198u, 0xFFCu}) {
        EXPECT_EQ(bank.read32(offset, value), BusStatus::noRegister) << std::hex << offset;
        EXPECT_EQ(bank.write32(offset, 0), BusStatus::noRegister) << std::hex << offset;
    }
}
