/*
 * Wires the interrupt controller, both cores' control registers and the CFG block onto the
 * PRU-local bus, and relays each change of pending host interrupts to the cores, then to the
 * outside hook.
 */
#include "pru/PruIcss.h"

#include <cstring>

namespace sim {

using namespace icss;

PruIcss::PruIcss(SystemBus& systemBus, Clock& clock)
    : systemBus_(systemBus), localBus_(&clock), core0_(*this, 0, clock), core1_(*this, 1, clock) {
    localBus_.map(kIntc, intc::kSize, intc_);
    localBus_.map(kControl[0], pructrl::kSize, core0_);
    localBus_.map(kControl[1], pructrl::kSize, core1_);
    localBus_.map(kCfg, prusscfg::kSize, cfg_);
    intc_.setHostHook([this](uint32_t pending) {
        core0_.setHostInterrupts(pending);
        core1_.setHostInterrupts(pending);
        if (hostHook_)
            hostHook_(pending);
    });
}

void PruIcss::loadProgram(unsigned core, const uint32_t* words, unsigned count) {
    // The RAM holds 2048 words, so count must not exceed that.
    std::memcpy(iram_[core], words, count * sizeof(uint32_t));
    this->core(core).predecode();
}

} // namespace sim
