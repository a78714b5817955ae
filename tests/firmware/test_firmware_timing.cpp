// The PRU program's cycle budget: with the McASP slots at the pace of the 200 MHz core, the
// work of every slot (8 analog channels and the digital frames) must end before the next
// slot falls due. Prints the worst slot and the margin left.
#include "FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

using namespace fwtest;
namespace psm = PruSharedMemory;

TEST(FirmwareTiming, WorstSlotFitsThePacedSlotWith8ChannelsAndDigital) {
    constexpr uint32_t kXdata = 1u << 5;
    constexpr unsigned kHalves = 6;
    RigConfig config;
    config.pacing = sim::SlotPacing::paced;
    config.muxCode = 3; // the multiplexer's work too: the heaviest step there is
    FirmwareRig rig(config);
    rig.start();
    // Half the digital channels outputs driven high, half inputs.
    for (unsigned n = 0; n < 2 * psm::kDigitalMaxFrames; ++n)
        rig.digital(0)[n] = 0xFFFF5555;
    rig.runToSwitch(); // past the start-up
    size_t from = rig.trace.size();
    for (unsigned k = 0; k < kHalves; ++k)
        rig.runToSwitch();

    // A slot's work runs from the status read that finds the transmit buffer free to the
    // first status read of the next slot.
    uint64_t worst = 0, slots = 0, workStart = 0;
    bool inSlot = false;
    for (size_t i = from; i < rig.trace.size(); ++i) {
        const TracedAccess& a = rig.trace[i];
        if (a.write || a.address != kMcaspXstat)
            continue;
        if (inSlot) {
            worst = std::max(worst, a.cycle - workStart);
            ++slots;
            inSlot = false;
        }
        if (a.value & kXdata) {
            workStart = a.cycle;
            inSlot = true;
        }
    }
    const double slotCycles = 200e6 / (44100.0 * 2);
    std::printf("PRU program: worst %llu cycles per McASP slot of %.2f (8 analog channels, "
                "digital and multiplexer on), margin %.2f cycles over %llu slots\n",
                static_cast<unsigned long long>(worst), slotCycles, slotCycles - worst,
                static_cast<unsigned long long>(slots));
    EXPECT_GE(slots, kHalves * 2 * rig.audioFrames() - 1);
    EXPECT_LT(worst, slotCycles);
    EXPECT_EQ(rig.board.system.mcasp().underrunCount(), 0u);
}
