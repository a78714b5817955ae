#include "cape/ChipSelectedDevice.h"

namespace sim {

ChipSelectedDevice::ChipSelectedDevice(GpioBank& chipSelectBank, unsigned chipSelectBit,
                                       const Clock& clock)
    : csBank_(chipSelectBank), csBit_(chipSelectBit), clock_(clock) {
    selectLowOn(csBank_.pinLevelsWord(), 1u << csBit_);
    csBank_.addChangeListener(
        1u << csBit_,
        [](void* self, const GpioBank&, uint32_t) {
            auto* device = static_cast<ChipSelectedDevice*>(self);
            if (device->pending_ && !device->selected())
                device->chipSelectRose();
        },
        this);
}

uint32_t ChipSelectedDevice::beginTransfer(uint32_t word, unsigned bits, uint64_t endCycle) {
    settle();
    if (pending_) // queued behind one still shifting with the chip select low: that one ends first
        take(word_, bits_);
    uint32_t out = shiftOut(word, bits);
    pending_ = true;
    word_ = word, bits_ = bits, end_ = endCycle;
    return out;
}

void ChipSelectedDevice::settle() {
    if (pending_ && clock_.cycle >= end_ && selected()) {
        pending_ = false;
        take(word_, bits_);
    }
}

// The chip select rose while a transfer was pending.
void ChipSelectedDevice::chipSelectRose() {
    pending_ = false;
    if (clock_.cycle >= end_)
        take(word_, bits_);
    else
        ++aborted_;
}

} // namespace sim
