/*
 * Assembles the board at construction, filling in missing GPIO banks before the memory device is
 * built over them.
 */
#include "cape/BoardDevices.h"

namespace sim {

DevMem::Banks BoardDevices::withOwnBanks(DevMem::Banks given) {
    for (unsigned i = 0; i < gpio::kBankCount; ++i) {
        if (!given[i]) {
            ownBanks_[i] = std::make_unique<GpioBank>(i);
            given[i] = ownBanks_[i].get();
        }
    }
    return given;
}

// withOwnBanks() stores into ownBanks_ during initialisation, so that member must stay declared
// before `banks`.
BoardDevices::BoardDevices(const DevMem::Banks& givenBanks)
    : banks(withOwnBanks(givenBanks)), devmem(banks) {
    for (int bus = 0; bus <= 2; ++bus)
        i2c.addBus(bus);
    i2c.attach(kCodecBus, kCodecAddress, codec);
    i2c.attach(TouchSensor::kBus, TouchSensor::kAddress, touch);
    access.mount(sysfs);
    access.mount(i2c);
    access.mount(devmem);
}

} // namespace sim
