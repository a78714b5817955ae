/* The drivers on this machine's own device files, with no model installed. Each test runs
 * only where the files it expects to be missing are missing, so that a machine with real
 * GPIO or I2C hardware is never touched. */
#include "GPIOcontrol.h"
#include "Gpio.h"
#include "I2c.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class Device : public I2c {
public:
    int readI2C() override { return 0; }
};

bool exists(const char* path) {
    return access(path, F_OK) == 0;
}

TEST(LinuxPaths, AMissingI2cBusPrintsAndReturnsOne) {
    if (exists("/dev/i2c-7"))
        GTEST_SKIP() << "this machine has /dev/i2c-7";
    Device device;
    testing::internal::CaptureStdout();
    EXPECT_EQ(device.initI2C_RW(7, 24, -1), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open /dev/i2c-7 I2C Bus\n");
    EXPECT_LT(device.i2cFile, 0);
}

TEST(LinuxPaths, WithoutSysfsGpioEveryCallReportsTheMissingFile) {
    if (exists("/sys/class/gpio") || exists("/sys/class/leds/beaglebone:green:usr3"))
        GTEST_SKIP() << "this machine has sysfs GPIO or the board's LEDs";
    unsigned value = 7;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gpio_export(61), -1);
    EXPECT_EQ(gpio_get_value(61, &value), -1);
    EXPECT_EQ(led_set_trigger(3, "none"), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "gpio/export: No such file or directory\n"
              "gpio/get-value: No such file or directory\n"
              "gpio/led-set-trigger: No such file or directory\n");
    EXPECT_EQ(value, 7u);
}

TEST(LinuxPaths, AButtonPinWithoutSysfsIsNotHeld) {
    if (exists("/sys/class/gpio"))
        GTEST_SKIP() << "this machine has sysfs GPIO";
    testing::internal::CaptureStderr();
    {
        Gpio button;
        EXPECT_EQ(button.open(115, 0), -1);
        EXPECT_FALSE(button.isHeld());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "gpio/export: No such file or directory\n"
                                                      "gpio/direction: No such file or directory\n"
                                                      "gpio/export: No such file or directory\n");
}

} // namespace
