/* The kernel's sysfs GPIO class and the board's user-LED class, in memory.
 *
 * "/sys/class/gpio/export" and "unexport" take a GPIO number; export creates the pin's
 * direction, value and edge files, unexport removes them. As in the kernel, exporting a pin
 * twice fails with EBUSY, unexporting one that is not exported with EINVAL, files of a pin
 * that is not exported do not exist (ENOENT), an unknown direction or edge text is refused
 * with EINVAL and an input pin's value cannot be written (EPERM). One difference: a value
 * file reads as the digit alone, without the kernel's newline.
 * The LEDs "beaglebone:green:usr0" to "usr3" have a trigger file that keeps its trigger.
 * Main thread only. */
#ifndef QUELL_SIM_DEVFILES_SYSFS_GPIO_H
#define QUELL_SIM_DEVFILES_SYSFS_GPIO_H

#include "devfiles/SimDeviceAccess.h"

#include <array>
#include <map>
#include <string>

namespace sim {

class SysfsGpio : public DeviceNodes {
public:
    static constexpr int kGpioCount = 128;
    static constexpr int kLedCount = 4;

    struct Pin {
        bool output = false;
        int outputLevel = 0;
        std::string edge = "none";
    };

    bool owns(const std::string& path) const override;
    std::unique_ptr<DeviceFile> open(const std::string& path, int flags, int* error) override;

    bool exported(int gpio) const { return pins_.count(gpio) != 0; }
    /* The pin's state; nullptr when it is not exported. */
    const Pin* pin(int gpio) const;
    /* The level the outside world puts on the line while it is an input. */
    void driveInput(int gpio, int level) { inputLevels_[gpio] = level != 0; }
    /* The line's level: the written one for an output, the driven one for an input. */
    int level(int gpio) const;
    const std::string& ledTrigger(int led) const { return ledTriggers_.at(led); }

    /* Writes as the files' store functions take them; 0 or -errno. */
    int exportPin(const std::string& text);
    int unexportPin(const std::string& text);
    int setDirection(int gpio, const std::string& text);
    int setValue(int gpio, const std::string& text);
    int setEdge(int gpio, const std::string& text);
    int setLedTrigger(int led, const std::string& text);

private:
    std::map<int, Pin> pins_;
    std::map<int, int> inputLevels_;
    std::array<std::string, kLedCount> ledTriggers_{"heartbeat", "mmc0", "cpu0", "mmc1"};
};

} // namespace sim

#endif
