/* The devices of the simulated board behind the drivers' fixed paths: the sysfs GPIO and LED
 * classes, I2C buses 0 to 2 with the codec at bus 2 address 0x18 and the touch sensor at bus
 * 1 address 0x18, and "/dev/mem" over the four GPIO banks, all mounted on one device-access
 * backend. The banks are the simulator's when it passes them, else the object's own. Install
 * `access` (for instance with ScopedDeviceAccess) for the drivers to reach them. The
 * amplifier mute line, GPIO 61, is read from `sysfs`. Main thread only. */
#ifndef QUELL_SIM_CAPE_BOARD_DEVICES_H
#define QUELL_SIM_CAPE_BOARD_DEVICES_H

#include "cape/Aic3xCodec.h"
#include "cape/TouchSensor.h"
#include "devfiles/DevMem.h"
#include "devfiles/I2cBuses.h"
#include "devfiles/SimDeviceAccess.h"
#include "devfiles/SysfsGpio.h"

#include <memory>

namespace sim {

class BoardDevices {
public:
    static constexpr int kCodecBus = 2;
    static constexpr int kCodecAddress = 0x18;
    static constexpr int kAmplifierMuteGpio = 61;

    BoardDevices() : BoardDevices(DevMem::Banks{}) {}
    /* Null entries of `banks` are filled with banks of the object's own. */
    explicit BoardDevices(const DevMem::Banks& banks);
    BoardDevices(const BoardDevices&) = delete;
    BoardDevices& operator=(const BoardDevices&) = delete;

private:
    std::array<std::unique_ptr<GpioBank>, gpio::kBankCount> ownBanks_;
    DevMem::Banks withOwnBanks(DevMem::Banks banks);

public:
    DevMem::Banks banks;
    DevMem devmem;
    SysfsGpio sysfs;
    I2cBuses i2c;
    Aic3xCodec codec;
    TouchSensor touch;
    SimDeviceAccess access;
};

} // namespace sim

#endif
