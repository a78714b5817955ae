// The PRU-ICSS interrupt controller model: event to channel to host mapping, the
// prioritised index registers and write-one-to-clear status.

#include "pru/PruIntc.h"

#include "RegisterAccess.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sim;
using namespace sim::intc;

using prutest::readReg;

// Drives the interrupt controller model through its registers and direct calls, with a fresh
// controller in each test so no status carries over. Mappings and enables go in first, then events
// are raised, and the result is read back as a mask with one bit per host. One test writes the
// registers by hand; another lets configure() do it and checks the registers it leaves.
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
    // Each map register packs four events, one byte each, lowest event in the low byte: offset 16
    // covers events 16 to 19, so event 19 is the top byte.
    ASSERT_EQ(intc.write32(kCmr0 + 16, 0x02000000), BusStatus::ok); // event 19
    ASSERT_EQ(intc.write32(kCmr0 + 20, 0x00000003), BusStatus::ok); // event 20
    ASSERT_EQ(intc.write32(kHmr0, 0x03020100), BusStatus::ok);      // channels 0..3
    ASSERT_EQ(intc.write32(kEsr0, (1u << 19) | (1u << 20)), BusStatus::ok);
    ASSERT_EQ(intc.write32(kHier, 0xF), BusStatus::ok);
    intc.raiseEvent(19);
    EXPECT_TRUE(changes.empty()); // GER still off
    ASSERT_EQ(intc.write32(kGer, 1), BusStatus::ok);
    intc.raiseEvent(20);
    // The hook gets the whole pending mask: turning GER on delivers the waiting event 19 as host 2
    // (0x4), then event 20 adds host 3 (0x4 | 0x8 = 0xC).
    EXPECT_EQ(changes, (std::vector<uint32_t>{0x4, 0xC}));
    EXPECT_EQ(readReg(intc, kHipir0 + 4 * 2), 19u);
    EXPECT_EQ(readReg(intc, kHipir0 + 4 * 3), 20u);
    EXPECT_EQ(readReg(intc, kSecr0), (1u << 19) | (1u << 20));
    ASSERT_EQ(intc.write32(kSecr0, 1u << 19), BusStatus::ok);
    EXPECT_EQ(readReg(intc, kSrsr0), 1u << 20);
    // Takes an event number, where SECR0 takes a bit mask.
    ASSERT_EQ(intc.write32(kSicr, 20), BusStatus::ok);
    EXPECT_EQ(intc.pendingHosts(), 0u);
    ASSERT_EQ(intc.write32(kEicr, 19), BusStatus::ok);
    intc.raiseEvent(19);
    EXPECT_EQ(intc.pendingHosts(), 0u); // disabled events stay raw
    EXPECT_EQ(readReg(intc, kSrsr0), 1u << 19);
}

// The runtime's record: events 17-22 enabled; 17->1, 18->0, 19->2, 20->3, 21->0, 22->1;
// channels 0-3 to hosts 0-3; hosts 0-3 enabled.
TEST(PruIntc, ConfigureFromTheDriverRecord) {
    PruIntc intc;
    intc.raiseEvent(40); // cleared by the set-up
    // Both the event list and the maps end at -1.
    const int8_t events[] = {17, 18, 19, 20, 21, 22, -1};
    const IntcMapping eventToChannel[] = {{17, 1}, {18, 0}, {19, 2}, {20, 3},
                                          {21, 0}, {22, 1}, {-1, -1}};
    const IntcMapping channelToHost[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {-1, -1}};
    intc.configure(events, eventToChannel, channelToHost, 0xF);
    // Event 40 is bit 8 of this second status word.
    EXPECT_EQ(readReg(intc, kSrsr0 + 4), 0u);
    EXPECT_EQ(readReg(intc, kEsr0), 0x7Eu << 16);
    EXPECT_EQ(readReg(intc, kCmr0 + 16), 0x02000100u); // events 16..19
    EXPECT_EQ(readReg(intc, kHmr0), 0x03020100u);
    EXPECT_EQ(readReg(intc, kHier), 0xFu);
    EXPECT_EQ(readReg(intc, kGer), 1u);
    const std::pair<unsigned, uint32_t> hostOf[] = {{17, 0x2}, {18, 0x1}, {19, 0x4},
                                                    {20, 0x8}, {21, 0x1}, {22, 0x2}};
    for (auto [event, hosts] : hostOf) {
        intc.raiseEvent(event);
        EXPECT_EQ(intc.pendingHosts(), hosts) << event;
        // Events 17 and 22 share host 1, and 18 and 21 share host 0, so a status left set would
        // spoil later exact-mask checks.
        intc.clearEvent(event);
    }
    intc.raiseEvent(23); // not enabled
    EXPECT_EQ(intc.pendingHosts(), 0u);
}
