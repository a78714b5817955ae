// The PRU-ICSS interrupt controller model: event to channel to host mapping, the
// prioritised index registers and write-one-to-clear status.

#include "pru/PruIntc.h"

#include "RegisterAccess.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;
using namespace sim::intc;

using prutest::readReg;

// Drives the interrupt controller model through its registers and direct calls, and checks which
// hosts end up pending. A raised event is latched as raw status, then passes its own enable, its
// channel byte and that channel's host byte before the host enable and the global enable let it
// out. The tests follow that path first with registers written by hand, then with configure(),
// which sets up the same registers from lists.
TEST(PruIntc, ResetValues) {
    PruIntc intc;
    EXPECT_EQ(readReg(intc, kRevid), 0x4E82A900u);
    EXPECT_EQ(readReg(intc, kGer), 0u);
    EXPECT_EQ(readReg(intc, kSipr0), 0xFFFFFFFFu);
    EXPECT_EQ(readReg(intc, kHinlr0), 0x100u);
    EXPECT_EQ(readReg(intc, kHipir0 + 8), kNonePending);
    EXPECT_EQ(readReg(intc, kGpir), kNonePending);
}

// Event 19 (PRU 0 to ARM) on channel 2, host 2; event 20 on channel 3, host 3.
TEST(PruIntc, EventsReachTheirHostAndClearByWritingOne) {
    PruIntc intc;
    std::vector<uint32_t> changes;
    intc.setHostHook([&](uint32_t pending) { changes.push_back(pending); });
    // Each event has one byte holding its channel, lowest event in the lowest byte, so offset 16
    // covers events 16 to 19 and the top byte, 0x02, puts event 19 on channel 2.
    ASSERT_EQ(intc.write32(kCmr0 + 16, 0x02000000), BusStatus::ok); // event 19
    ASSERT_EQ(intc.write32(kCmr0 + 20, 0x00000003), BusStatus::ok); // event 20
    ASSERT_EQ(intc.write32(kHmr0, 0x03020100), BusStatus::ok);      // channels 0..3
    ASSERT_EQ(intc.write32(kEsr0, (1u << 19) | (1u << 20)), BusStatus::ok);
    ASSERT_EQ(intc.write32(kHier, 0xF), BusStatus::ok);
    intc.raiseEvent(19);
    EXPECT_TRUE(changes.empty()); // GER still off
    ASSERT_EQ(intc.write32(kGer, 1), BusStatus::ok);
    intc.raiseEvent(20);
    // Event 19 was latched while GER was off, so turning GER on reports host 2 (1 << 2 = 0x4);
    // event 20 then adds host 3, giving 0x4 | 0x8 = 0xC.
    EXPECT_EQ(changes, (std::vector<uint32_t>{0x4, 0xC}));
    EXPECT_EQ(readReg(intc, kHipir0 + 4 * 2), 19u);
    EXPECT_EQ(readReg(intc, kHipir0 + 4 * 3), 20u);
    EXPECT_EQ(readReg(intc, kSecr0), (1u << 19) | (1u << 20));
    ASSERT_EQ(intc.write32(kSecr0, 1u << 19), BusStatus::ok);
    EXPECT_EQ(readReg(intc, kSrsr0), 1u << 20);
    // SICR takes an event number, not a mask as SECR does.
    ASSERT_EQ(intc.write32(kSicr, 20), BusStatus::ok);
    EXPECT_EQ(intc.pendingHosts(), 0u);
    ASSERT_EQ(intc.write32(kEicr, 19), BusStatus::ok);
    intc.raiseEvent(19);
    EXPECT_EQ(intc.pendingHosts(), 0u); // disabled events stay raw
    EXPECT_EQ(readReg(intc, kSrsr0), 1u << 19);
}
