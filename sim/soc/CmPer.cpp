#include "soc/CmPer.h"

namespace sim {

using namespace cmper;

void CmPer::reset() {
    l4lsClkstctrl_ = kL4lsClkstctrlReset;
    mcasp0_ = spi0_ = gpio1_ = gpio2_ = gpio3_ = pruIcss_ = kClkctrlReset;
}

uint32_t* CmPer::clkctrl(uint32_t offset) {
    switch (offset) {
    case kMcasp0Clkctrl:
        return &mcasp0_;
    case kSpi0Clkctrl:
        return &spi0_;
    case kGpio1Clkctrl:
        return &gpio1_;
    case kGpio2Clkctrl:
        return &gpio2_;
    case kGpio3Clkctrl:
        return &gpio3_;
    case kPruIcssClkctrl:
        return &pruIcss_;
    default:
        return nullptr;
    }
}

void CmPer::enableModule(uint32_t clkctrlOffset) {
    write32(clkctrlOffset, kModuleModeEnable);
}

bool CmPer::moduleEnabled(uint32_t clkctrlOffset) const {
    uint32_t* reg = const_cast<CmPer*>(this)->clkctrl(clkctrlOffset);
    return reg && (*reg & kModuleModeMask) == kModuleModeEnable;
}

BusStatus CmPer::read32(uint32_t offset, uint32_t& value) {
    if (offset == kL4lsClkstctrl) {
        value = l4lsClkstctrl_;
        return BusStatus::ok;
    }
    uint32_t* reg = clkctrl(offset);
    if (!reg)
        return BusStatus::noRegister;
    value = *reg;
    return BusStatus::ok;
}

// IDLEST follows MODULEMODE at once: the model has no clock transition to wait for.
BusStatus CmPer::write32(uint32_t offset, uint32_t value) {
    if (offset == kL4lsClkstctrl) {
        l4lsClkstctrl_ = value;
        return BusStatus::ok;
    }
    uint32_t* reg = clkctrl(offset);
    if (!reg)
        return BusStatus::noRegister;
    uint32_t idlest =
        (value & kModuleModeMask) == kModuleModeEnable ? kIdlestFunctional : kIdlestDisabled;
    *reg = (value & ~kIdlestMask) | (idlest << kIdlestShift);
    return BusStatus::ok;
}

} // namespace sim
