/* The part every SPI converter on the cape shares: a GPIO chip select, and a transfer that
 * only counts when the chip select stays low until the transfer's last bit. A chip select that
 * rises earlier aborts the word (the chip ignores it), as a program that does not wait for the
 * end of its transfer would find on the board. */
#ifndef QUELL_SIM_CAPE_CHIP_SELECTED_DEVICE_H
#define QUELL_SIM_CAPE_CHIP_SELECTED_DEVICE_H

#include "soc/Clock.h"
#include "soc/GpioBank.h"
#include "soc/McSpi.h"

#include <cstdint>

namespace sim {

class ChipSelectedDevice : public SpiDevice {
public:
    ChipSelectedDevice(GpioBank& chipSelectBank, unsigned chipSelectBit, const Clock& clock);

    bool selected() const final { return !csBank_.pinLevel(csBit_); }
    uint32_t beginTransfer(uint32_t word, unsigned bits, uint64_t endCycle) override;
    // Transfers whose chip select rose before their last bit.
    unsigned abortedTransfers() const { return aborted_; }

protected:
    // The bits shifted out during a transfer (decided by the state before it).
    virtual uint32_t shiftOut(uint32_t word, unsigned bits) = 0;
    // A whole word arrived.
    virtual void take(uint32_t word, unsigned bits) = 0;
    // Completes a transfer whose last bit has gone; the accessors call it first.
    void settle();

private:
    void chipSelectRose();

    GpioBank& csBank_;
    unsigned csBit_;
    const Clock& clock_;
    bool pending_ = false;
    uint32_t word_ = 0;
    unsigned bits_ = 0;
    uint64_t end_ = 0;
    unsigned aborted_ = 0;
};

} // namespace sim

#endif
