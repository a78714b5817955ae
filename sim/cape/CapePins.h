/* The cape's lines on the GPIO banks and the PRU's direct outputs, by their cape function:
 * the sixteen digital channels, the status LED (user LED 3) and the analog multiplexer's
 * select lines (R30 bits 0-5 of the core that runs the firmware). */
#ifndef QUELL_SIM_CAPE_CAPE_PINS_H
#define QUELL_SIM_CAPE_CAPE_PINS_H

#include "pru/PruSystem.h"

#include <cstdint>

namespace sim::cape {

struct GpioLine {
    uint8_t bank;
    uint8_t bit;
};

constexpr unsigned kDigitalChannelCount = 16;
// Digital channel k is GPIO bank kDigitalLine[k].bank, bit kDigitalLine[k].bit.
constexpr GpioLine kDigitalLine[kDigitalChannelCount] = {
    {2, 2},  {2, 3},  {2, 5},  {2, 4}, {1, 13}, {1, 12}, {1, 28}, {1, 18},
    {1, 15}, {1, 14}, {1, 19}, {2, 1}, {2, 22}, {2, 24}, {2, 23}, {2, 25},
};
constexpr GpioLine kStatusLed = {1, 24};
constexpr GpioLine kButton = {3, 19}; // GPIO 115, low while pressed
constexpr uint32_t kMuxSelectMask = 0x3F;

} // namespace sim::cape

namespace sim {

class CapePins {
public:
    CapePins(PruSystem& system, unsigned core) : system_(system), core_(core) {}

    bool digitalLevel(unsigned channel) const { return level(cape::kDigitalLine[channel]); }
    bool digitalIsOutput(unsigned channel) const;
    // Drives digital channel `channel` from outside (seen while the line is an input).
    void driveDigital(unsigned channel, bool high);
    bool ledOn() const { return level(cape::kStatusLed); }
    void setButtonPressed(bool pressed);
    // The multiplexer select value the core drives (R30 bits 0-5).
    unsigned muxSelect() const {
        return system_.core(core_).directOutputs() & cape::kMuxSelectMask;
    }

private:
    bool level(cape::GpioLine line) const { return system_.gpio(line.bank).pinLevel(line.bit); }

    PruSystem& system_;
    unsigned core_;
};

} // namespace sim

#endif
