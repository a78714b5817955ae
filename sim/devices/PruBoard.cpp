#include "devices/PruBoard.h"

namespace sim {

PruBoard::PruBoard(unsigned core, double framesPerSecond)
    : coreIndex(core), frameClock(framesPerSecond), system(frameClock),
      dac(system.gpio(dac::kChipSelectBank), dac::kChipSelectBit),
      adc(system.gpio(adc::kChipSelectBank), adc::kChipSelectBit), pins(system, core) {
    system.mcasp().setEndpoint(&audio);
    system.mcspi().attach(dac);
    system.mcspi().attach(adc);
    // The chip selects idle high (pulled up on the cape) and the button is released.
    system.gpio(dac::kChipSelectBank).driveInput(dac::kChipSelectBit, true);
    system.gpio(adc::kChipSelectBank).driveInput(adc::kChipSelectBit, true);
    pins.setButtonPressed(false);
}

void PruBoard::loadAndStart(const uint32_t* words, unsigned count) {
    system.icss().loadProgram(coreIndex, words, count);
    core().reset();
    core().start(0);
}

} // namespace sim
