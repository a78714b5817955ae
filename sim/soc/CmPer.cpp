#include "soc/CmPer.h"

namespace sim {

using namespace cmper;

namespace {
// A write stores every CLKCTRL bit but IDLEST, which follows MODULEMODE (below).
constexpr uint32_t kClkctrlWritable = ~kIdlestMask;

constexpr RegisterEntry kRegisters[] = {
    {kL4lsClkstctrl, kL4lsClkstctrlReset, kAllBitsWritable},
    {kMcasp0Clkctrl, kClkctrlReset, kClkctrlWritable},
    {kSpi0Clkctrl, kClkctrlReset, kClkctrlWritable},
    {kGpio1Clkctrl, kClkctrlReset, kClkctrlWritable},
    {kGpio2Clkctrl, kClkctrlReset, kClkctrlWritable},
    {kGpio3Clkctrl, kClkctrlReset, kClkctrlWritable},
    {kPruIcssClkctrl, kClkctrlReset, kClkctrlWritable},
};
} // namespace

CmPer::CmPer() : registers_(kRegisters, kSize) {}

void CmPer::enableModule(uint32_t clkctrlOffset) {
    write32(clkctrlOffset, kModuleModeEnable);
}

BusStatus CmPer::read32(uint32_t offset, uint32_t& value) {
    return registers_.read(offset, value);
}

// IDLEST follows MODULEMODE at once: the model has no clock transition to wait for.
BusStatus CmPer::write32(uint32_t offset, uint32_t value) {
    BusStatus status = registers_.write(offset, value);
    if (status != BusStatus::ok || offset == kL4lsClkstctrl)
        return status;
    uint32_t idlest =
        (value & kModuleModeMask) == kModuleModeEnable ? kIdlestFunctional : kIdlestDisabled;
    uint32_t& clkctrl = registers_[offset];
    clkctrl = (clkctrl & ~kIdlestMask) | (idlest << kIdlestShift);
    return BusStatus::ok;
}

} // namespace sim
