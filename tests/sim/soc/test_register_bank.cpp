// The register-bank helper behind the peripheral models: reset values, write masks, read-only
// registers and offsets it does not hold.

#include "soc/RegisterBank.h"

#include <gtest/gtest.h>

namespace {

using sim::BusStatus;
using sim::RegisterBank;
using sim::RegisterEntry;

// Each entry holds an offset, a reset value and a mask of writable bits; the middle mask leaves
// out bit 5.
constexpr RegisterEntry kTable[] = {
    {0x00, 0x12345678, sim::kReadOnlyRegister},
    {0x04, 0x0000001A, ~0x20u},
    {0x10, 0xFFFFFFFF, sim::kAllBitsWritable},
};

TEST(RegisterBank, WritesStoreOnlyTheWritableBitsAndResetRestoresTheTable) {
    RegisterBank bank(kTable, 0x20);
    uint32_t value = 0;
    ASSERT_EQ(bank.read(0x04, value), BusStatus::ok);
    EXPECT_EQ(value, 0x1Au);

    EXPECT_EQ(bank.write(0x00, 0), BusStatus::ok) << "read-only: taken, nothing stored";
    EXPECT_EQ(bank[0x00], 0x12345678u);
    EXPECT_EQ(bank.write(0x04, 0xFFFFFFFF), BusStatus::ok);
    // Bit 5 is 0 in the reset value 0x1A, so writing all ones gives 0xFFFFFFDF.
    EXPECT_EQ(bank[0x04], 0xFFFFFFDFu) << "bit 5 keeps its value";
    EXPECT_EQ(bank.write(0x10, 0x55), BusStatus::ok);
    EXPECT_EQ(bank[0x10], 0x55u);

    // The model's own stores bypass the mask.
    bank[0x04] |= 0x20;
    EXPECT_EQ(bank[0x04], 0xFFFFFFFFu);

    // Reset also undoes the direct store to bit 5, which a masked write could not clear.
    bank.reset();
    EXPECT_EQ(bank[0x04], 0x1Au);
    EXPECT_EQ(bank[0x10], 0xFFFFFFFFu);
}

TEST(RegisterBank, OffsetsOutsideTheTableAreNoRegister) {
    RegisterBank bank(kTable, 0x20);
    uint32_t value = 7;
    // 0x08, 0x0C and 0x1C lie below 0x20 but have no entry, 0x02 falls inside the register at 0,
    // and the last two are past the end.
    for (uint32_t offset : {0x08u, 0x0Cu, 0x1Cu, 0x02u, 0x20u, 0x1000u}) {
        EXPECT_EQ(bank.read(offset, value), BusStatus::noRegister) << offset;
        EXPECT_EQ(bank.write(offset, 1), BusStatus::noRegister) << offset;
        EXPECT_FALSE(bank.has(offset)) << offset;
    }
    // A refused read leaves the caller's variable as it was.
    EXPECT_EQ(value, 7u);
    EXPECT_TRUE(bank.has(0x10));
}

} // namespace
