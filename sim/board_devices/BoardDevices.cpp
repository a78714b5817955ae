/*
 * Wires the board in its constructor: buses first, then the devices on them, then the mounts.
 */
#include "BoardDevices.h"

namespace quell::sim {

BoardDevices::BoardDevices() {
    for (int bus = 0; bus <= 2; ++bus)
        i2c.addBus(bus);
    i2c.attach(kCodecBus, kCodecAddress, codec);
    i2c.attach(TouchSensor::kBus, TouchSensor::kAddress, touch);
    access.mount(sysfs);
    access.mount(i2c);
}

} // namespace quell::sim
