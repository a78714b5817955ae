/* The simulated AM335x as the PRU firmware sees it: the PRU-ICSS and, on the system bus,
 * GPIO0 to GPIO3, CM_PER, McASP0 and McSPI0. It runs one core and advances the timed
 * models (the McASP slots) with that core's cycle count.
 *
 * Power-on state: the clocks of McASP0, the GPIO banks and the PRU-ICSS are enabled, as the
 * kernel leaves them before the PRU program starts; McSPI0's clock is off until a program
 * enables it in CM_PER. */
#ifndef QUELL_SIM_PRU_PRU_SYSTEM_H
#define QUELL_SIM_PRU_PRU_SYSTEM_H

#include "pru/PruIcss.h"
#include "soc/CmPer.h"
#include "soc/GpioBank.h"
#include "soc/McAsp.h"
#include "soc/McSpi.h"
#include "soc/SystemBus.h"

#include <cstdint>

namespace sim {

class PruSystem {
public:
    explicit PruSystem(const FrameClockSource& frameClock);
    PruSystem(const PruSystem&) = delete;
    PruSystem& operator=(const PruSystem&) = delete;

    Clock& clock() { return clock_; }
    SystemBus& bus() { return bus_; }
    GpioBank& gpio(unsigned bank) { return gpio_[bank]; }
    CmPer& cmPer() { return cmPer_; }
    McAsp& mcasp() { return mcasp_; }
    McSpi& mcspi() { return mcspi_; }
    PruIcss& icss() { return icss_; }
    PruCore& core(unsigned index) { return icss_.core(index); }

    // Core thread: runs `core` until its cycle count reaches `untilCycle` or it halts,
    // faults, is disabled, or a stop is requested (PruCore::requestStop). Returns why.
    CoreStop runUntil(unsigned core, uint64_t untilCycle);
    CoreStop runFor(unsigned core, uint64_t cycles);

private:
    Clock clock_;
    SystemBus bus_;
    GpioBank gpio_[gpio::kBankCount];
    CmPer cmPer_;
    McAsp mcasp_;
    McSpi mcspi_;
    PruIcss icss_;
};

} // namespace sim

#endif
