#include "soc/GpioBank.h"

#include <cstdio>

namespace sim {

using namespace gpio;

GpioBank::GpioBank(unsigned index) : index_(index) {
    std::snprintf(name_, sizeof name_, "GPIO%u", index);
    reset();
}

void GpioBank::reset() {
    sysconfig_ = 0;
    ctrl_ = 0;
    oe_ = kOeReset;
    dataOut_ = 0;
    irqRaw_[0] = irqRaw_[1] = 0;
    irqEnable_[0] = irqEnable_[1] = 0;
    irqWaken_[0] = irqWaken_[1] = 0;
    levelDetect0_ = levelDetect1_ = risingDetect_ = fallingDetect_ = 0;
    debounceEnable_ = debouncingTime_ = 0;
    updateLevels();
}

void GpioBank::driveInput(unsigned bit, bool high) {
    driveInputs(1u << bit, high ? ~0u : 0u);
}

void GpioBank::driveInputs(uint32_t mask, uint32_t levels) {
    driven_ = (driven_ & ~mask) | (levels & mask);
    updateLevels();
}

void GpioBank::updateLevels() {
    uint32_t previous = levels_;
    levels_ = (dataOut_ & ~oe_) | (driven_ & oe_);
    detectEvents(previous);
    uint32_t changed = previous ^ levels_;
    if (changed == 0)
        return;
    ++changeCount_;
    if (changeHook_)
        changeHook_(*this, changed);
    for (const ChangeHook& listener : listeners_)
        listener(*this, changed);
}

// Edge detection sees the transition just made; level detection holds its status bit for as
// long as the level lasts, so it is re-evaluated on every update.
void GpioBank::detectEvents(uint32_t previous) {
    uint32_t rising = ~previous & levels_;
    uint32_t falling = previous & ~levels_;
    uint32_t events = (rising & risingDetect_) | (falling & fallingDetect_) |
                      (levels_ & levelDetect1_) | (~levels_ & levelDetect0_);
    irqRaw_[0] |= events;
    irqRaw_[1] |= events;
}

BusStatus GpioBank::read32(uint32_t offset, uint32_t& value) {
    switch (offset) {
    case kRevision:
        value = kRevisionValue;
        break;
    case kSysconfig:
        value = sysconfig_;
        break;
    case kEoi:
        value = 0;
        break;
    case kIrqStatusRaw0:
        value = irqRaw_[0];
        break;
    case kIrqStatusRaw1:
        value = irqRaw_[1];
        break;
    case kIrqStatus0:
        value = irqRaw_[0] & irqEnable_[0];
        break;
    case kIrqStatus1:
        value = irqRaw_[1] & irqEnable_[1];
        break;
    case kIrqStatusSet0:
    case kIrqStatusClr0:
        value = irqEnable_[0];
        break;
    case kIrqStatusSet1:
    case kIrqStatusClr1:
        value = irqEnable_[1];
        break;
    case kIrqWaken0:
        value = irqWaken_[0];
        break;
    case kIrqWaken1:
        value = irqWaken_[1];
        break;
    case kSysstatus:
        value = kSysstatusResetDone;
        break;
    case kCtrl:
        value = ctrl_;
        break;
    case kOe:
        value = oe_;
        break;
    case kDataIn:
        value = levels_;
        break;
    case kDataOut:
    case kClearDataOut:
    case kSetDataOut:
        value = dataOut_;
        break;
    case kLevelDetect0:
        value = levelDetect0_;
        break;
    case kLevelDetect1:
        value = levelDetect1_;
        break;
    case kRisingDetect:
        value = risingDetect_;
        break;
    case kFallingDetect:
        value = fallingDetect_;
        break;
    case kDebounceEnable:
        value = debounceEnable_;
        break;
    case kDebouncingTime:
        value = debouncingTime_;
        break;
    default:
        return BusStatus::noRegister;
    }
    return BusStatus::ok;
}

BusStatus GpioBank::write32(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kSysconfig:
        if (value & kSysconfigSoftReset)
            reset();
        else
            sysconfig_ = value;
        return BusStatus::ok;
    case kEoi:
        return BusStatus::ok;
    case kIrqStatusRaw0:
        irqRaw_[0] |= value;
        return BusStatus::ok;
    case kIrqStatusRaw1:
        irqRaw_[1] |= value;
        return BusStatus::ok;
    case kIrqStatus0:
        irqRaw_[0] &= ~value;
        break;
    case kIrqStatus1:
        irqRaw_[1] &= ~value;
        break;
    case kIrqStatusSet0:
        irqEnable_[0] |= value;
        return BusStatus::ok;
    case kIrqStatusSet1:
        irqEnable_[1] |= value;
        return BusStatus::ok;
    case kIrqStatusClr0:
        irqEnable_[0] &= ~value;
        return BusStatus::ok;
    case kIrqStatusClr1:
        irqEnable_[1] &= ~value;
        return BusStatus::ok;
    case kIrqWaken0:
        irqWaken_[0] = value;
        return BusStatus::ok;
    case kIrqWaken1:
        irqWaken_[1] = value;
        return BusStatus::ok;
    case kCtrl:
        ctrl_ = value;
        return BusStatus::ok;
    case kOe:
        oe_ = value;
        break;
    case kDataOut:
        dataOut_ = value;
        break;
    case kClearDataOut:
        dataOut_ &= ~value;
        break;
    case kSetDataOut:
        dataOut_ |= value;
        break;
    case kLevelDetect0:
        levelDetect0_ = value;
        break;
    case kLevelDetect1:
        levelDetect1_ = value;
        break;
    case kRisingDetect:
        risingDetect_ = value;
        return BusStatus::ok;
    case kFallingDetect:
        fallingDetect_ = value;
        return BusStatus::ok;
    case kDebounceEnable:
        debounceEnable_ = value;
        return BusStatus::ok;
    case kDebouncingTime:
        debouncingTime_ = value;
        return BusStatus::ok;
    case kRevision:
    case kSysstatus:
    case kDataIn:
        return BusStatus::ok; // read-only: writes have no effect
    default:
        return BusStatus::noRegister;
    }
    updateLevels();
    return BusStatus::ok;
}

} // namespace sim
