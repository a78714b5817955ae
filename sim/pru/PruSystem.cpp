/*
 * Builds the system bus with its peripherals and drives one core in slices, keeping the shared
 * clock and the McASP in step with that core's cycle count between slices.
 */
#include "pru/PruSystem.h"

#include <algorithm>

namespace sim {

namespace {
// The longest stretch the core runs without returning here, so that a stop request from
// another thread is seen even in a loop that touches no peripheral.
constexpr uint64_t kSliceCycles = 1u << 16;
constexpr uint32_t kGlobalIntc = icss::kGlobalBase + icss::kIntc;
constexpr uint32_t kGlobalCfg = icss::kGlobalBase + icss::kCfg;
} // namespace

PruSystem::PruSystem(const FrameClockSource& frameClock)
    : bus_(&clock_), gpio_{GpioBank(0), GpioBank(1), GpioBank(2), GpioBank(3)},
      mcasp_(clock_, frameClock), mcspi_(clock_, cmPer_), icss_(bus_, clock_) {
    for (unsigned b = 0; b < gpio::kBankCount; ++b)
        bus_.map(gpio::kBankBase[b], gpio::kBankSize, gpio_[b]);
    bus_.map(cmper::kBase, cmper::kSize, cmPer_);
    bus_.map(mcasp::kBase, mcasp::kSize, mcasp_);
    bus_.map(mcspi::kBase, mcspi::kSize, mcspi_);
    // The same objects also sit on the PRU-local bus, so both address ranges reach one state.
    bus_.map(kGlobalIntc, intc::kSize, icss_.intc());
    bus_.map(kGlobalCfg, prusscfg::kSize, icss_.cfg());
    for (uint32_t module : {cmper::kMcasp0Clkctrl, cmper::kGpio1Clkctrl, cmper::kGpio2Clkctrl,
                            cmper::kGpio3Clkctrl, cmper::kPruIcssClkctrl})
        cmPer_.enableModule(module);
}

CoreStop PruSystem::runUntil(unsigned index, uint64_t untilCycle) {
    PruCore& core = icss_.core(index);
    for (;;) {
        uint64_t now = core.state().cycles;
        clock_.cycle = now;
        mcasp_.advanceTo(now);
        // Tested after the McASP has advanced, so it has caught up when the limit is returned.
        if (now >= untilCycle)
            return CoreStop::limit;
        // From cycle 10000 the slice ends by 75536; a McASP event at 70000 shortens it to 70000.
        uint64_t limit = std::min({untilCycle, mcasp_.nextEventCycle(), now + kSliceCycles});
        clock_.horizon = limit;
        CoreStop stop = core.run(limit);
        // Going round again advances the McASP and picks a fresh limit, as an access may have
        // changed its next event.
        if (stop == CoreStop::access || stop == CoreStop::sleeping || stop == CoreStop::limit)
            continue;
        // Brings the models up to the cycle where the core stopped before the caller looks at
        // them.
        clock_.cycle = core.state().cycles;
        mcasp_.advanceTo(clock_.cycle);
        return stop;
    }
}

CoreStop PruSystem::runFor(unsigned index, uint64_t cycles) {
    return runUntil(index, icss_.core(index).state().cycles + cycles);
}

} // namespace sim
