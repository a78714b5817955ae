#include "soc/GpioBank.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace sim {

using namespace gpio;

namespace {
// Offsets such as DATAIN, IRQSTATUS_n and SETDATAOUT have no entry because read32() and write32()
// answer them before consulting the register bank.
constexpr RegisterEntry kRegisters[] = {
    {kRevision, kRevisionValue, kReadOnlyRegister},
    {kSysconfig, 0, kAllBitsWritable},
    {kEoi, 0, kReadOnlyRegister},
    {kIrqStatusRaw0, 0, kAllBitsWritable},
    {kIrqStatusRaw1, 0, kAllBitsWritable},
    {kIrqStatusSet0, 0, kAllBitsWritable},
    {kIrqStatusSet1, 0, kAllBitsWritable},
    {kIrqWaken0, 0, kAllBitsWritable},
    {kIrqWaken1, 0, kAllBitsWritable},
    {kSysstatus, kSysstatusResetDone, kReadOnlyRegister},
    {kCtrl, 0, kAllBitsWritable},
    {kOe, kOeReset, kAllBitsWritable},
    {kDataOut, 0, kAllBitsWritable},
    {kLevelDetect0, 0, kAllBitsWritable},
    {kLevelDetect1, 0, kAllBitsWritable},
    {kRisingDetect, 0, kAllBitsWritable},
    {kFallingDetect, 0, kAllBitsWritable},
    {kDebounceEnable, 0, kAllBitsWritable},
    {kDebouncingTime, 0, kAllBitsWritable},
};

// The plain registers whose writes change the pins or what level detection sees.
bool changesLevels(uint32_t offset) {
    // The level detect registers move no pin, but enabling one on a pin already at that level must
    // latch its status at once. Edge enables matter only at the next transition, so they are
    // absent.
    return offset == kOe || offset == kDataOut || offset == kLevelDetect0 ||
           offset == kLevelDetect1;
}
} // namespace

GpioBank::GpioBank(unsigned index) : index_(index), registers_(kRegisters, kBankSize) {
    std::snprintf(name_, sizeof name_, "GPIO%u", index);
    reset();
}

void GpioBank::reset() {
    registers_.reset();
    noteDetection();
    updateLevels();
}

void GpioBank::noteDetection() {
    levelDetect_ = registers_[kLevelDetect0] | registers_[kLevelDetect1];
    edgeDetect_ = registers_[kRisingDetect] | registers_[kFallingDetect];
}

void GpioBank::driveInput(unsigned bit, bool high) {
    // The shift needs `bit` below 32.
    driveInputs(1u << bit, high ? ~0u : 0u);
}

void GpioBank::driveInputs(uint32_t mask, uint32_t levels) {
    // With driven_ 1100, mask 0110 and levels 0011 (binary), the result is 1010: bits outside the
    // mask keep their drive.
    driven_ = (driven_ & ~mask) | (levels & mask);
    updateLevels();
}

// Levels that stay as they were, with no level detection enabled, raise no event and tell
// nobody: the common case of a write that only repeats what the pins already carry. The
// work for a change is out of line, so that this stays a leaf.
void GpioBank::updateLevels() {
    uint32_t previous = levels_;
    uint32_t oe = registers_[kOe];
    levels_ = (registers_[kDataOut] & ~oe) | (driven_ & oe);
    uint32_t changed = previous ^ levels_;
    if ((levelDetect_ | (changed & edgeDetect_)) != 0)
        detectEvents(previous);
    if (changed != 0)
        notifyChange(changed);
}

void GpioBank::notifyChange(uint32_t changed) {
    ++changeCount_;
    if (mirror_)
        mirrorInto(mirror_);
    if (changeHook_)
        changeHook_(*this, changed);
    for (const Listener& listener : listeners_)
        if (listener.watched & changed)
            listener.function(listener.context, *this, changed);
}

void GpioBank::mirrorInto(uint32_t* page) const {
    auto store = [page](uint32_t offset, uint32_t value) {
        std::atomic_ref<uint32_t>(page[offset / sizeof(uint32_t)])
            .store(value, std::memory_order_relaxed);
    };
    store(kDataIn, levels_);
    store(kDataOut, registers_[kDataOut]);
    store(kOe, registers_[kOe]);
}

void GpioBank::removeChangeListeners(const void* context) {
    std::erase_if(listeners_, [context](const Listener& l) { return l.context == context; });
}

// Edge detection sees the transition just made; level detection holds its status bit for as
// long as the level lasts, so it is re-evaluated on every update.
void GpioBank::detectEvents(uint32_t previous) {
    uint32_t rising = ~previous & levels_;
    uint32_t falling = previous & ~levels_;
    uint32_t events =
        (rising & registers_[kRisingDetect]) | (falling & registers_[kFallingDetect]) |
        (levels_ & registers_[kLevelDetect1]) | (~levels_ & registers_[kLevelDetect0]);
    // Both lines latch the same events; their separate enable registers tell them apart on
    // reading.
    registers_[kIrqStatusRaw0] |= events;
    registers_[kIrqStatusRaw1] |= events;
}

BusStatus GpioBank::read32(uint32_t offset, uint32_t& value) {
    switch (offset) {
    case kIrqStatus0:
        value = registers_[kIrqStatusRaw0] & registers_[kIrqStatusSet0];
        return BusStatus::ok;
    case kIrqStatus1:
        value = registers_[kIrqStatusRaw1] & registers_[kIrqStatusSet1];
        return BusStatus::ok;
    case kIrqStatusClr0:
        value = registers_[kIrqStatusSet0];
        return BusStatus::ok;
    case kIrqStatusClr1:
        value = registers_[kIrqStatusSet1];
        return BusStatus::ok;
    case kDataIn:
        value = levels_;
        return BusStatus::ok;
    case kClearDataOut:
    case kSetDataOut:
        value = registers_[kDataOut];
        return BusStatus::ok;
    default:
        return registers_.read(offset, value);
    }
}

// Set and clear registers are strobes on the storage they name; IRQSTATUS_RAW_n sets (for
// testing) and IRQSTATUS_n clears (write one to clear) the raw status.
BusStatus GpioBank::write32(uint32_t offset, uint32_t value) {
    switch (offset) {
    case kSysconfig:
        if (value & kSysconfigSoftReset)
            reset();
        else
            registers_[kSysconfig] = value;
        return BusStatus::ok;
    case kIrqStatusRaw0:
    case kIrqStatusRaw1:
    case kIrqStatusSet0:
    case kIrqStatusSet1:
        registers_[offset] |= value;
        return BusStatus::ok;
    case kIrqStatus0:
        registers_[kIrqStatusRaw0] &= ~value;
        break;
    case kIrqStatus1:
        registers_[kIrqStatusRaw1] &= ~value;
        break;
    case kIrqStatusClr0:
        registers_[kIrqStatusSet0] &= ~value;
        return BusStatus::ok;
    case kIrqStatusClr1:
        registers_[kIrqStatusSet1] &= ~value;
        return BusStatus::ok;
    case kClearDataOut:
        registers_[kDataOut] &= ~value;
        break;
    case kSetDataOut:
        registers_[kDataOut] |= value;
        break;
    case kDataIn:
        return BusStatus::ok; // read-only: writes have no effect
    default: {
        BusStatus status = registers_.write(offset, value);
        if (status != BusStatus::ok)
            return status;
        if (offset - kLevelDetect0 <= kFallingDetect - kLevelDetect0)
            noteDetection();
        if (!changesLevels(offset))
            return status;
        break;
    }
    }
    updateLevels();
    return BusStatus::ok;
}

} // namespace sim
