#include "cape/PruBoard.h"

#include <utility>

namespace sim {

PruBoard::PruBoard(unsigned core, double framesPerSecond)
    : PruBoard(core, frameClock, framesPerSecond) {}

PruBoard::PruBoard(unsigned core, const FrameClockSource& frameClockSource)
    : PruBoard(core, frameClockSource, 44100) {}

PruBoard::PruBoard(unsigned core, const FrameClockSource& frameClockSource, double framesPerSecond)
    : coreIndex(core), frameClock(framesPerSecond), system(frameClockSource),
      dac(system.gpio(dac::kChipSelectBank), dac::kChipSelectBit, system.clock()),
      adc(system.gpio(adc::kChipSelectBank), adc::kChipSelectBit, system.clock()),
      pins(system, core) {
    system.mcasp().setEndpoint(&audio);
    system.mcspi().attach(dac);
    system.mcspi().attach(adc);
    // The lines as the runtime leaves them before the program starts: both chip selects
    // exported as outputs driven high, the LED line an output (low) of the LED driver, the
    // digital lines inputs; the button is released.
    for (auto [bank, bit] : {std::pair{dac::kChipSelectBank, dac::kChipSelectBit},
                             std::pair{adc::kChipSelectBank, adc::kChipSelectBit}}) {
        system.gpio(bank).write32(gpio::kSetDataOut, 1u << bit);
        system.gpio(bank).write32(gpio::kOe, system.gpio(bank).outputEnable() & ~(1u << bit));
    }
    GpioBank& led = system.gpio(cape::kStatusLed.bank);
    led.write32(gpio::kOe, led.outputEnable() & ~(1u << cape::kStatusLed.bit));
    pins.setButtonPressed(false);
}

void PruBoard::loadAndStart(const uint32_t* words, unsigned count) {
    system.icss().loadProgram(coreIndex, words, count);
    core().reset();
    core().start(0);
}

} // namespace sim
