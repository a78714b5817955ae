// Address decoding and fault reporting of the system bus.

#include "soc/GpioBank.h"
#include "soc/SimPart.h"
#include "soc/SystemBus.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;

namespace {
// Maps device models into a SystemBus and checks what an access gives back, the fault text it
// leaves, and what the trace hook and the profile counter saw. The fixture maps one GPIO bank for
// the single-word tests; the burst test builds its own bus over two small register devices.
// Expected counts add up over a test's earlier accesses, so inserting one shifts the later
// expectations.
struct BusFixture : ::testing::Test {
    GpioBank gpio1{1};
    SystemBus bus;
    void SetUp() override { bus.map(gpio::kBankBase[1], gpio::kBankSize, gpio1); }
};
} // namespace

TEST_F(BusFixture, ReachesTheModelAndTracesEveryAccess) {
    std::vector<BusAccess> trace;
    bus.setTraceHook([&](const BusAccess& a) { trace.push_back(a); });
    // At offset 0x134 a 0 bit makes its pin an output, so bit 24 set through 0x194 reads back at
    // 0x138.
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
    // 0x136 lies two bytes past the register at 0x134, and the fault reports the alignment rather
    // than a missing register.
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
        // Answers with the marker as it stands during the call, which lets the test see from
        // outside what the bus set around the model.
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
    // The probe's read and refused write plus three GPIO accesses make 5, so an access the model
    // refuses counts as well.
    EXPECT_EQ(bus.profile().accesses, 5u);
    bus.setProfiling(false);
    ASSERT_TRUE(bus.read32(0x48000000, value));
    // With profiling off the marker is left alone, so the probe sees interpreter even while it
    // runs.
    EXPECT_EQ(value, static_cast<uint32_t>(SimPart::interpreter));
    EXPECT_EQ(bus.profile().accesses, 5u);
}

namespace {
// Registers 0..7 hold their offset's word index plus what was written; 0x20 is refused.
struct WordDevice : BusDevice {
    uint32_t regs[8] = {};
    unsigned burstCalls = 0;
    const char* name() const override { return "WORDS"; }
    BusStatus read32(uint32_t offset, uint32_t& value) override {
        // sizeof regs is 32 bytes, so the word at 0x1C is the last one taken and 0x20 the first
        // refused.
        if (offset >= sizeof regs)
            return BusStatus::noRegister;
        value = regs[offset / 4] + offset / 4;
        return BusStatus::ok;
    }
    BusStatus write32(uint32_t offset, uint32_t value) override {
        if (offset >= sizeof regs)
            return BusStatus::noRegister;
        regs[offset / 4] = value;
        return BusStatus::ok;
    }
    BusStatus readWords(uint32_t offset, uint32_t* words, unsigned count, unsigned& done) override {
        ++burstCalls;
        return BusDevice::readWords(offset, words, count, done);
    }
    BusStatus writeWords(uint32_t offset, const uint32_t* words, unsigned count,
                         unsigned& done) override {
        ++burstCalls;
        return BusDevice::writeWords(offset, words, count, done);
    }
};
} // namespace

// A burst within one window is one call of the model (profiled too), traced and counted word
// by word; a failing word is named; a burst across two windows still reaches both.
TEST(SystemBusBursts, OneCallPerModelEveryWordTracedAndCounted) {
    WordDevice a, b;
    SystemBus bus;
    // The window is one word longer than the 0x20 bytes the model answers for, so 0x1020 still
    // decodes to this device and the refusal comes from the model, not from the address lookup.
    bus.map(0x1000, 0x24, a);
    bus.map(0x1024, 0x20, b);
    bus.setProfiling(true);
    std::vector<BusAccess> trace;
    bus.setTraceHook([&](const BusAccess& access) { trace.push_back(access); });

    const uint32_t out[3] = {10, 20, 30};
    ASSERT_TRUE(bus.write(0x1004, reinterpret_cast<const uint8_t*>(out), sizeof out));
    uint32_t in[3] = {};
    ASSERT_TRUE(bus.read(0x1004, reinterpret_cast<uint8_t*>(in), sizeof in));
    EXPECT_EQ(a.burstCalls, 2u);
    // The burst wrote registers 1 to 3, and reading adds the index: 10 + 1 = 11 and 30 + 3 = 33.
    EXPECT_EQ(in[0], 11u);
    EXPECT_EQ(in[2], 33u);
    ASSERT_EQ(trace.size(), 6u);
    EXPECT_EQ(trace[2].address, 0x100Cu);
    EXPECT_TRUE(trace[2].write);
    EXPECT_EQ(trace[5].value, 33u);
    EXPECT_EQ(bus.profile().accesses, 6u);

    uint32_t two[2];
    // 0x101C is register 7 and succeeds; the second word at 0x1020 fails, and the message names
    // that address, not the start of the burst.
    EXPECT_FALSE(bus.read(0x101C, reinterpret_cast<uint8_t*>(two), 8));
    EXPECT_STREQ(bus.faultMessage(),
                 "bus read at 0x00001020 (WORDS + 0x020): no register at that offset");
    EXPECT_EQ(bus.profile().accesses, 8u); // the refused word reached the model too

    bus.setProfiling(false);
    bus.map(0x2000, 0x20, b);
    bus.map(0x2020, 0x20, a);
    b.regs[7] = 1;
    uint32_t across[2];
    ASSERT_TRUE(bus.read(0x201C, reinterpret_cast<uint8_t*>(across), 8));
    EXPECT_EQ(across[0], 8u); // b's last register
    EXPECT_EQ(across[1], 0u); // a's first
    // The write, the read back and the failed read make 3 bursts; the read across the windows adds
    // none, so its two words arrived through read32.
    EXPECT_EQ(a.burstCalls + b.burstCalls, 3u);
}
