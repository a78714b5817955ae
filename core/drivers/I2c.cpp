/*
 * Opens the bus's device node and binds the resulting descriptor to one slave address, returning 1
 * or 2 for the step that failed.
 */
#include "I2c.h"

#include "DeviceAccess.h"

#include <fcntl.h>

#include <cstdio>

int I2c::initI2C_RW(int bus, int address, int file) {
    i2cBus = bus;
    i2cAddress = address;
    i2cFile = file;

    char path[64];
    snprintf(path, sizeof path, "/dev/i2c-%d", i2cBus);
    i2cFile = tarn::device::open(path, O_RDWR);
    if (i2cFile < 0) {
        printf("Failed to open %s I2C Bus\n", path);
        fflush(stdout);
        return 1;
    }
    // From here on, plain reads and writes on this descriptor go to that address.
    if (tarn::device::ioctl(i2cFile, I2C_SLAVE, static_cast<unsigned long>(i2cAddress)) < 0) {
        printf("I2C_SLAVE address %d failed...\n", i2cAddress);
        fflush(stdout);
        return 2;
    }
    return 0;
}
