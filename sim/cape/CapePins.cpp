/*
 * Maps cape functions to GPIO bank bits; a channel indexes the table directly, so it must be below
 * 16.
 */
#include "cape/CapePins.h"

namespace sim {

bool CapePins::digitalIsOutput(unsigned channel) const {
    cape::GpioLine line = cape::kDigitalLine[channel];
    // A set output-enable bit means input, hence the negation.
    return !((system_.gpio(line.bank).outputEnable() >> line.bit) & 1u);
}

void CapePins::driveDigital(unsigned channel, bool high) {
    cape::GpioLine line = cape::kDigitalLine[channel];
    system_.gpio(line.bank).driveInput(line.bit, high);
}

void CapePins::setButtonPressed(bool pressed) {
    system_.gpio(cape::kButton.bank).driveInput(cape::kButton.bit, !pressed);
}

} // namespace sim
