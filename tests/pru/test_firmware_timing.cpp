// The PRU program's cycle budget: with the McASP slots at the pace of the 200 MHz core, the
// work of every slot (8 analog channels and the digital frames) must end before the next
// slot falls due. Prints the worst slot and the margin left.
#include "FirmwareRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// Without a trace the core skips over the program's status polls (McASP and McSPI); the
// board must end every buffer half in the same state, at the same cycle, with the same
// samples out and in, as when every poll is made.
namespace {
struct SkipCase {
    const char* name;
    sim::SlotPacing pacing;
    uint32_t channels;
};
class PollSkip : public ::testing::TestWithParam<SkipCase> {};
} // namespace

TEST_P(PollSkip, BoardEndsEveryHalfAsWhenEveryPollIsMade) {
    constexpr unsigned kHalves = 5;
    RigConfig config;
    config.pacing = GetParam().pacing;
    config.channels = GetParam().channels;
    FirmwareRig traced(config), skipping(config);
    skipping.board.system.bus().setTraceHook(nullptr);
    traced.start(), skipping.start();
    for (unsigned k = 0; k < kHalves; ++k) {
        ASSERT_EQ(traced.runToSwitch(), skipping.runToSwitch()) << "half " << k;
        const sim::PruState& a = traced.core().state();
        const sim::PruState& b = skipping.core().state();
        EXPECT_EQ(a.cycles, b.cycles) << "half " << k;
        EXPECT_EQ(a.pc, b.pc) << "half " << k;
        EXPECT_EQ(0, std::memcmp(a.regs, b.regs, sizeof a.regs)) << "half " << k;
    }
    EXPECT_EQ(traced.board.audio.transmitted(), skipping.board.audio.transmitted());
    const auto& dacA = traced.board.dac.words();
    const auto& dacB = skipping.board.dac.words();
    ASSERT_EQ(dacA.size(), dacB.size());
    for (size_t i = 0; i < dacA.size(); ++i)
        EXPECT_EQ(dacA[i].word, dacB[i].word) << "DAC word " << i;
    size_t half = psm::analogHalfBytes(traced.analogFrames(), traced.channels());
    EXPECT_EQ(0, std::memcmp(traced.analogIn(0), skipping.analogIn(0), 2 * half));
    EXPECT_EQ(0, std::memcmp(traced.audioIn(0), skipping.audioIn(0), 2 * config.audioFrames * 4));
    EXPECT_EQ(traced.board.system.mcasp().slotCount(), skipping.board.system.mcasp().slotCount());
}

INSTANTIATE_TEST_SUITE_P(Boards, PollSkip,
                         ::testing::Values(SkipCase{"paced_8", sim::SlotPacing::paced, 8},
                                           SkipCase{"paced_2", sim::SlotPacing::paced, 2},
                                           SkipCase{"fast_4", sim::SlotPacing::fast, 4}),
                         [](const auto& info) { return std::string(info.param.name); });
