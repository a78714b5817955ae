// Address decoding and fault reporting of the system bus.

#include "soc/GpioBank.h"
#include "soc/SimPart.h"
#include "soc/SystemBus.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;

namespace {
struct BusFixture : ::testing::Test {
    GpioBank gpio1{1};
    SystemBus bus;
    void SetUp() override { bus.map(gpio::kBankBase[1], gpio::kBankSize, gpio1); }
};
} // namespace

TEST_F(BusFixture, ReachesTheModelAndTracesEveryAccess) {
    std::vector<BusAccess> trace;
    bus.setTraceHook([&](const BusAccess& a) { trace.push_back(a); });
    ASSERT_TRUE(bus.write32(0x4804C134, 0x0));
    ASSERT_TRUE(bus.write32(0x4804C194, 0x01000000));
    uint32_t value = 0;
    ASSERT_TRUE(bus.read32(0x4804C138, value));
    EXPECT_EQ(value, 0x01000000u);
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_TRUE(trace[1].write);
    EXPECT_EQ(trace[1].address, 0x4804C194u);
    EXPECT_EQ(trace[2].value, 0x01000000u);
}

TEST_F(BusFixture, FaultMessages) {
    uint32_t value;
    uint8_t bytes[4] = {};
    EXPECT_FALSE(bus.read32(0x48000000, value));
    EXPECT_STREQ(bus.faultMessage(), "bus read at 0x48000000: no device there");
    EXPECT_FALSE(bus.write32(0x4804C004, 1));
    EXPECT_STREQ(bus.faultMessage(),
                 "bus write at 0x4804C004 (GPIO1 + 0x004): no register at that offset");
    EXPECT_FALSE(bus.write32(0x4804C136, 1));
    EXPECT_STREQ(bus.faultMessage(), "bus write at 0x4804C136 (GPIO1 + 0x136): not 32-bit aligned");
    EXPECT_FALSE(bus.write(0x4804C134, bytes, 2));
    EXPECT_STREQ(bus.faultMessage(), "bus write of 2 bytes at 0x4804C134: peripheral registers "
                                     "take whole aligned 32-bit accesses");
}

// Profiling (for benchmarks) counts the accesses that reach a model and marks the time in it,
// and changes nothing the model answers; switched off, the bus reaches the model directly.
TEST_F(BusFixture, ProfilingCountsAccessesAndMarksTheModelsPart) {
    class Probe : public BusDevice {
    public:
        const char* name() const override { return "probe"; }
        BusStatus read32(uint32_t, uint32_t& value) override {
            value = static_cast<uint32_t>(gSimPart.load());
            return BusStatus::ok;
        }
        BusStatus write32(uint32_t, uint32_t) override { return BusStatus::noRegister; }
    } probe;
    bus.map(0x48000000, 0x1000, probe);
    bus.setProfiling(true);
    uint32_t value = 0;
    ASSERT_TRUE(bus.read32(0x48000000, value));
    EXPECT_EQ(value, static_cast<uint32_t>(SimPart::models));
    EXPECT_EQ(gSimPart.load(), SimPart::interpreter);
    EXPECT_FALSE(bus.write32(0x48000004, 1));
    EXPECT_STREQ(bus.faultMessage(), "bus write at 0x48000004 (probe + 0x004): no register at "
                                     "that offset");
    ASSERT_TRUE(bus.write32(0x4804C134, 0x0));
    ASSERT_TRUE(bus.write32(0x4804C194, 0x01000000));
    ASSERT_TRUE(bus.read32(0x4804C138, value));
    EXPECT_EQ(value, 0x01000000u);
    EXPECT_EQ(bus.profile().accesses, 5u);
    bus.setProfiling(false);
    ASSERT_TRUE(bus.read32(0x48000000, value));
    EXPECT_EQ(value, static_cast<uint32_t>(SimPart::interpreter));
    EXPECT_EQ(bus.profile().accesses, 5u);
}
