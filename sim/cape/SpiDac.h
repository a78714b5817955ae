/* The cape's eight-channel 16-bit SPI DAC. It listens while its chip select (a GPIO line) is
 * low and takes 32-bit words: command in bits 24-27, channel address in bits 20-23, value in
 * bits 4-19. Address 0xF means every channel. */
#ifndef QUELL_SIM_CAPE_SPI_DAC_H
#define QUELL_SIM_CAPE_SPI_DAC_H

#include "cape/ChipSelectedDevice.h"

#include <cstdint>
#include <vector>

namespace sim::dac {

constexpr unsigned kChannelCount = 8;
constexpr unsigned kWordBits = 32;
constexpr unsigned kCommandShift = 24;
constexpr uint32_t kCommandMask = 0xF;
constexpr unsigned kAddressShift = 20;
constexpr uint32_t kAddressMask = 0xF;
constexpr unsigned kValueShift = 4;
constexpr uint32_t kValueMask = 0xFFFF;
constexpr uint32_t kAllChannels = 0xF;

// Commands.
constexpr uint32_t kWriteInput = 0x0;     // write input register n
constexpr uint32_t kUpdate = 0x1;         // update DAC register n from its input
constexpr uint32_t kWriteUpdateAll = 0x2; // write input n, update all
constexpr uint32_t kWriteUpdate = 0x3;    // write and update DAC channel n
constexpr uint32_t kReset = 0x7;          // power-on reset
constexpr uint32_t kSetupReference = 0x8; // internal reference on (value bit 0)

// The cape's analog output c is wired to DAC address kAddressOfOutput[c].
constexpr uint8_t kAddressOfOutput[kChannelCount] = {6, 4, 2, 0, 1, 3, 5, 7};

// The chip select: GPIO0 bit 5.
constexpr unsigned kChipSelectBank = 0;
constexpr unsigned kChipSelectBit = 5;

} // namespace sim::dac

namespace sim {

class SpiDac : public ChipSelectedDevice {
public:
    struct Word {
        uint32_t word;
        unsigned bits;
    };

    using ChipSelectedDevice::ChipSelectedDevice;

    // The DAC register (the level on the pin) of `address`.
    uint16_t value(unsigned address) {
        settle();
        return output_[address];
    }
    // The level of the cape's analog output `channel`.
    uint16_t analogOut(unsigned channel) { return value(dac::kAddressOfOutput[channel]); }
    bool referenceOn() {
        settle();
        return referenceOn_;
    }
    // Every whole word taken, in order (while the log is kept, as it is by default; a long
    // run turns it off).
    void keepLog(bool keep) { keepLog_ = keep; }
    const std::vector<Word>& words() {
        settle();
        return words_;
    }

private:
    uint32_t shiftOut(uint32_t, unsigned) override { return 0; }
    void take(uint32_t word, unsigned bits) override;
    void apply(uint32_t command, unsigned address, uint16_t value);

    uint16_t input_[dac::kChannelCount] = {};
    uint16_t output_[dac::kChannelCount] = {};
    bool referenceOn_ = false;
    std::vector<Word> words_;
    bool keepLog_ = true;
};

} // namespace sim

#endif
