/* The devices of the simulated board behind the drivers' fixed paths: the sysfs GPIO and LED
 * classes, I2C buses 0 to 2 with the codec at bus 2 address 0x18 and the touch sensor at bus
 * 1 address 0x18, all mounted on one device-access backend. Install `access` (for instance
 * with ScopedDeviceAccess) for the drivers to reach them. The amplifier mute line, GPIO 61,
 * is read from `sysfs`. Main thread only. */
#ifndef QUELL_SIM_BOARD_DEVICES_H
#define QUELL_SIM_BOARD_DEVICES_H

#include "Aic3xCodec.h"
#include "I2cBuses.h"
#include "SimDeviceAccess.h"
#include "SysfsGpio.h"
#include "TouchSensor.h"

namespace quell::sim {

struct BoardDevices {
    static constexpr int kCodecBus = 2;
    static constexpr int kCodecAddress = 0x18;
    static constexpr int kAmplifierMuteGpio = 61;

    BoardDevices();
    BoardDevices(const BoardDevices&) = delete;
    BoardDevices& operator=(const BoardDevices&) = delete;

    SysfsGpio sysfs;
    I2cBuses i2c;
    Aic3xCodec codec;
    TouchSensor touch;
    SimDeviceAccess access;
};

} // namespace quell::sim

#endif
