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
    void SetUp() override {
        ASSERT_EQ(system.icss().cfg().write32(sim::prusscfg::kSyscfg, 0x0A), sim::BusStatus::ok);
        sim::McAsp& m = system.mcasp();
        m.setPacing(GetParam().pacing);
        m.write32(kXmask, 0xFFFF), m.write32(kXfmt, 0x807C);
        m.write32(kSrctl0 + 8, kSrmodTransmit);
        m.write32(kGblctl, kXsrclr);
        m.write32(kXbuf0 + 8, 0);
        m.write32(kGblctl, kXsrclr | kXsmrst | kXfrst);
    }
};

} // namespace

// Twenty samples: wait for XDATA (leaving on XUNDRN), write XBUF2, spin `delay` cycles.
TEST_P(SlotTiming, SlowProgramUnderrunsOnlyWhenPaced) {
    load({ldi(r(1, Sel::W0), 0x8000), ldi(r(1, Sel::W2), 0x4803), ldi(r(5), 20),
          ldi(r(6), kXbuf0 + 8),
          /* 4 wait: */ burst(Op::Lbbo, 2, 0, 1, kXstat, bytes(4)), branch(Op::Qbbs, 9, r(2), 0),
          branch(Op::Qbbc, -2, r(2), 5), burst(Op::Sbbo, 5, 1, r(6), bytes(4)), loop(1, r(7)),
          alu(Op::Add, r(8), r(8), 1), alu(Op::Sub, r(5), r(5), 1), branch(Op::Qbne, -7, r(5), 0),
          /* 12: */ ldi(r(9), 1), halt(),
          /* 14 underrun: */ ldi(r(9), 2), halt()});
    regs[7] = GetParam().delayCycles;
    ASSERT_EQ(run(), CoreStop::halted) << core.faultMessage();
    EXPECT_EQ(regs[9], GetParam().result);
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
