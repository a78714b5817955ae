/* The cape's eight-channel 16-bit SPI ADC. It listens while its chip select (a GPIO line) is
 * low and takes 16-bit configuration words with the input channel in bits 9-11. Each word
 * configures the conversion that runs after the next transfer, so a transfer returns the
 * result for the configuration sent two transfers before it. */
#ifndef QUELL_SIM_CAPE_SPI_ADC_H
#define QUELL_SIM_CAPE_SPI_ADC_H

#include "cape/ChipSelectedDevice.h"

#include <cstdint>
#include <vector>

namespace sim::adc {

constexpr unsigned kChannelCount = 8;
constexpr unsigned kWordBits = 16;
constexpr unsigned kChannelShift = 9;
constexpr uint32_t kChannelMask = 0x7;

// The chip select: GPIO1 bit 16 (GPIO 48).
constexpr unsigned kChipSelectBank = 1;
constexpr unsigned kChipSelectBit = 16;

} // namespace sim::adc

namespace sim {

class SpiAdc : public ChipSelectedDevice {
public:
    using ChipSelectedDevice::ChipSelectedDevice;

    // The level on input `channel`, as a 16-bit code.
    void setInput(unsigned channel, uint16_t code) { input_[channel] = code; }
    // Every whole configuration word taken, in order (while the log is kept, as it is by
    // default; a long run turns it off).
    void keepLog(bool keep) { keepLog_ = keep; }
    const std::vector<uint16_t>& configurationWords() {
        settle();
        return configs_;
    }
    // Whole transfers of another length than 16 bits (ignored by the chip).
    unsigned malformedTransfers() {
        settle();
        return malformed_;
    }

private:
    uint32_t shiftOut(uint32_t, unsigned) override { return result_; }
    void take(uint32_t word, unsigned bits) override;

    uint16_t input_[adc::kChannelCount] = {};
    std::vector<uint16_t> configs_;
    bool keepLog_ = true;
    bool havePrevious_ = false;
    uint16_t previous_ = 0; // configuration of the transfer before this one
    uint16_t result_ = 0;   // conversion finished before this transfer
    unsigned malformed_ = 0;
};

} // namespace sim

#endif
