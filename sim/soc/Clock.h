/* Simulated time: the PRU core's cycle count at 200 MHz. The core owns the count; before it
 * touches a peripheral it publishes the count here, so that timed models (McASP slots, SPI
 * transfers) see the moment of the access. */
#ifndef QUELL_SIM_SOC_CLOCK_H
#define QUELL_SIM_SOC_CLOCK_H

#include <cstdint>

namespace sim {

constexpr double kCoreClockHz = 200e6;
constexpr uint64_t kNever = UINT64_MAX;

struct Clock {
    uint64_t cycle = 0;
    // The core may run up to this cycle without the timed models being advanced. A model
    // whose next event moves closer (the McASP leaving reset) lowers it to `cycle`.
    uint64_t horizon = kNever;
};

} // namespace sim

#endif
