/* The board's I2C buses behind "/dev/i2c-<bus>": each bus a map from 7-bit address to a
 * device model.
 *
 * As with the kernel's i2c-dev: a bus that does not exist cannot be opened (ENOENT);
 * I2C_SLAVE binds any free 7-bit address, refuses one above 0x7F (EINVAL) and one claimed
 * by a kernel driver (EBUSY); each write or read is one transaction to the bound address,
 * and one that no device acknowledges fails with EREMOTEIO, as the AM335x bus driver
 * reports a missing acknowledge. Main thread only. */
#ifndef QUELL_SIM_DEVFILES_I2C_BUSES_H
#define QUELL_SIM_DEVFILES_I2C_BUSES_H

#include "devfiles/SimDeviceAccess.h"

#include <cstdint>
#include <map>
#include <set>

namespace sim {

/* A device on a bus. A transaction it does not acknowledge returns false or -1. */
class I2cDevice {
public:
    virtual ~I2cDevice() = default;
    virtual bool write(const uint8_t* bytes, size_t count) = 0;
    /* The number of bytes given, or -1 for no acknowledge. */
    virtual ssize_t read(uint8_t* bytes, size_t count) = 0;
};

class I2cBuses : public DeviceNodes {
public:
    static constexpr int kHighestAddress = 0x7F;

    void addBus(int bus) { buses_[bus]; }
    void attach(int bus, int address, I2cDevice& device) { buses_[bus].devices[address] = &device; }
    /* The address is held by a kernel driver: I2C_SLAVE refuses it. */
    void claimForKernel(int bus, int address) { buses_[bus].claimed.insert(address); }

    bool owns(const std::string& path) const override;
    std::unique_ptr<DeviceFile> open(const std::string& path, int flags, int* error) override;

private:
    struct Bus {
        std::map<int, I2cDevice*> devices;
        std::set<int> claimed;
    };
    std::map<int, Bus> buses_;
};

} // namespace sim

#endif
