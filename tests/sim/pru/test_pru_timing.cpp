// Slot timing seen by a program: a program too slow for the McASP's slots underruns in
// paced mode, and never in fast mode.

#include "PruTestSystem.h"

#include "soc/PrussCfg.h"

using namespace prutest;
using namespace sim::mcasp;
using sim::CoreStop;

namespace {

struct TimingCase {
    sim::SlotPacing pacing;
    uint32_t delayCycles;
    uint32_t result; // r9: 1 = all samples sent, 2 = saw XUNDRN
};

class SlotTiming : public PruFixture, public ::testing::WithParamInterface<TimingCase> {
protected:
    void SetUp() override { SetUpMcAsp(system); }
    // The master port open and McASP0 transmitting on serializer 2, as the program expects.
    void SetUpMcAsp(sim::PruSystem& target) {
        ASSERT_EQ(target.icss().cfg().write32(sim::prusscfg::kSyscfg, 0x0A), sim::BusStatus::ok);
        sim::McAsp& m = target.mcasp();
        m.setPacing(GetParam().pacing);
        m.write32(kXmask, 0xFFFF), m.write32(kXfmt, 0x807C);
        m.write32(kSrctl0 + 8, kSrmodTransmit);
        m.write32(kGblctl, kXsrclr);
        m.write32(kXbuf0 + 8, 0);
        m.write32(kGblctl, kXsrclr | kXsmrst | kXfrst);
    }
};

} // namespace

namespace {
// Twenty samples: wait for XDATA (leaving on XUNDRN), write XBUF2, spin `delay` cycles.
std::vector<uint32_t> slowWriter() {
    return {ldi(r(1, Sel::W0), 0x8000),
            ldi(r(1, Sel::W2), 0x4803),
            ldi(r(5), 20),
            ldi(r(6), kXbuf0 + 8),
            /* 4 wait: */ burst(Op::Lbbo, 2, 0, 1, kXstat, bytes(4)),
            branch(Op::Qbbs, 9, r(2), 0),
            branch(Op::Qbbc, -2, r(2), 5),
            burst(Op::Sbbo, 5, 1, r(6), bytes(4)),
            loop(1, r(7)),
            alu(Op::Add, r(8), r(8), 1),
            alu(Op::Sub, r(5), r(5), 1),
            branch(Op::Qbne, -7, r(5), 0),
            /* 12: */ ldi(r(9), 1),
            halt(),
            /* 14 underrun: */ ldi(r(9), 2),
            halt()};
}
} // namespace

TEST_P(SlotTiming, SlowProgramUnderrunsOnlyWhenPaced) {
    load(slowWriter());
    regs[7] = GetParam().delayCycles;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[9], GetParam().result);
}

// Waiting loops are skipped over when nothing traces the bus; the run must end in the same
// state at the same cycle as when every poll is made.
TEST_P(SlotTiming, SkippedPollsLeaveTheSameEndState) {
    load(slowWriter());
    regs[7] = GetParam().delayCycles;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    sim::PruState skipped = core.state();
    uint64_t slots = system.mcasp().slotCount();

    FixedFrameClock clock2;
    sim::PruSystem traced(clock2);
    SetUpMcAsp(traced);
    unsigned polls = 0;
    traced.bus().setTraceHook([&](const sim::BusAccess& a) { polls += a.address == 0x480380C0; });
    std::vector<uint32_t> words = slowWriter();
    traced.icss().loadProgram(0, words.data(), static_cast<unsigned>(words.size()));
    traced.core(0).reset();
    traced.core(0).state().regs[7] = GetParam().delayCycles;
    traced.core(0).start(0);
    ASSERT_EQ(traced.runFor(0, 1000000), CoreStop::halted);
    const sim::PruState& full = traced.core(0).state();
    EXPECT_EQ(full.cycles, skipped.cycles);
    EXPECT_EQ(0, std::memcmp(full.regs, skipped.regs, sizeof full.regs));
    EXPECT_EQ(traced.mcasp().slotCount(), slots);
    EXPECT_GE(polls, 20u);
}

INSTANTIATE_TEST_SUITE_P(Pacing, SlotTiming,
                         ::testing::Values(TimingCase{sim::SlotPacing::paced, 2000, 1},
                                           TimingCase{sim::SlotPacing::paced, 2400, 2},
                                           TimingCase{sim::SlotPacing::fast, 2400, 1}),
                         [](const auto& info) {
                             return std::string(info.param.pacing == sim::SlotPacing::paced
                                                    ? "paced_"
                                                    : "fast_") +
                                    std::to_string(info.param.delayCycles);
                         });
