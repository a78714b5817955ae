/* The simulated board for PRU programs: the AM335x side (PruSystem) with the cape's devices
 * attached: the codec's frame clock and serial audio on McASP0, the SPI DAC (chip select
 * GPIO0_5) and ADC (chip select GPIO1_16) on McSPI0, and the cape's pins. Tests and offline
 * runs act as the ARM side through the memories and the models' accessors. */
#ifndef QUELL_SIM_CAPE_PRU_BOARD_H
#define QUELL_SIM_CAPE_PRU_BOARD_H

#include "cape/AudioSlots.h"
#include "cape/CapePins.h"
#include "cape/FrameClock.h"
#include "cape/SpiAdc.h"
#include "cape/SpiDac.h"
#include "pru/PruSystem.h"

#include <cstdint>

namespace sim {

class PruBoard {
public:
    // `core` is the PRU core that runs the program (0 or 1).
    explicit PruBoard(unsigned core = 1, double framesPerSecond = 44100);
    // The same board with the McASP clocked by `frameClockSource` (for instance the codec
    // model) instead of the board's own `frameClock`.
    PruBoard(unsigned core, const FrameClockSource& frameClockSource);
    PruBoard(const PruBoard&) = delete;
    PruBoard& operator=(const PruBoard&) = delete;

    // Writes the image into the core's instruction RAM and starts the core at address 0.
    void loadAndStart(const uint32_t* words, unsigned count);
    CoreStop runFor(uint64_t cycles) { return system.runFor(coreIndex, cycles); }
    CoreStop runUntil(uint64_t cycle) { return system.runUntil(coreIndex, cycle); }
    PruCore& core() { return system.core(coreIndex); }
    uint64_t cycles() { return core().state().cycles; }
    uint8_t* sharedRam() { return system.icss().sharedRam(); }
    uint8_t* dataRam() { return system.icss().dataRam(coreIndex); }

    const unsigned coreIndex;
    FrameClock frameClock;
    PruSystem system;
    AudioSlots audio;
    SpiDac dac;
    SpiAdc adc;
    CapePins pins;

private:
    PruBoard(unsigned core, const FrameClockSource& frameClockSource, double framesPerSecond);
};

} // namespace sim

#endif
