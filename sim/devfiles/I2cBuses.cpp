/*
 * Resolves a bus path to its tables and returns a file whose transfers go to the device at the
 * address last bound. Each file has its own address but refers to the bus's live maps, so devices
 * attached after opening are found too, and the I2cBuses must outlive its files.
 */
#include "devfiles/I2cBuses.h"

#include <linux/i2c-dev.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace sim {

namespace {

constexpr char kBusPrefix[] = "/dev/i2c-";

class BusFile : public DeviceFile {
public:
    using Devices = std::map<int, I2cDevice*>;
    BusFile(const Devices& devices, const std::set<int>& claimed)
        : devices_(devices), claimed_(claimed) {}

    int ioctl(unsigned long request, unsigned long argument) override {
        if (request != I2C_SLAVE)
            return -ENOTTY;
        // A refused request leaves the earlier address bound.
        if (argument > I2cBuses::kHighestAddress)
            return -EINVAL;
        if (claimed_.count(static_cast<int>(argument)))
            return -EBUSY;
        address_ = static_cast<int>(argument);
        return 0;
    }

    ssize_t write(const void* buffer, size_t count) override {
        I2cDevice* device = bound();
        if (!device || !device->write(static_cast<const uint8_t*>(buffer), count))
            return -EREMOTEIO;
        return static_cast<ssize_t>(count);
    }

    ssize_t read(void* buffer, size_t count) override {
        I2cDevice* device = bound();
        ssize_t result = device ? device->read(static_cast<uint8_t*>(buffer), count) : -1;
        return result < 0 ? -EREMOTEIO : result;
    }

private:
    I2cDevice* bound() const {
        // Binding does not check that a device exists, so an empty address shows up only here, as
        // null, at the first transfer.
        auto it = devices_.find(address_);
        return it == devices_.end() ? nullptr : it->second;
    }

    const Devices& devices_;
    const std::set<int>& claimed_;
    int address_ = 0; // a fresh descriptor talks to address 0 until I2C_SLAVE
};

} // namespace

bool I2cBuses::owns(const std::string& path) const {
    return path.compare(0, strlen(kBusPrefix), kBusPrefix) == 0;
}

std::unique_ptr<DeviceFile> I2cBuses::open(const std::string& path, int, int* error) {
    // Needs a path that owns() accepts: substr throws on one shorter than the prefix.
    std::string number = path.substr(strlen(kBusPrefix));
    // Digits only, since atoi would turn "1x" into 1 and an empty suffix into 0.
    auto it = number.empty() || number.find_first_not_of("0123456789") != std::string::npos
                  ? buses_.end()
                  : buses_.find(atoi(number.c_str()));
    if (it == buses_.end()) {
        *error = ENOENT;
        return nullptr;
    }
    return std::make_unique<BusFile>(it->second.devices, it->second.claimed);
}

} // namespace sim
