/* Base of the drivers for devices on an I2C bus (the audio codec, the touch sensor): owns the
 * bus's character device, bound to one slave address. The device classes move their bytes
 * with tarn::device::write and tarn::device::read on i2cFile, one transaction per call.
 * Used from one thread at a time; nothing here is real-time safe. */
#ifndef QUELL_API_I2C_H
#define QUELL_API_I2C_H

#ifndef I2C_SLAVE
/* The i2c-dev request that binds a descriptor to a 7-bit slave address. */
#define I2C_SLAVE 0x0703
#endif

class I2c {
public:
    /* Opens "/dev/i2c-<bus>" read-write and binds address. The descriptor argument is
     * stored and then replaced by the result of the open. 0 on success, 1 when the bus
     * cannot be opened, 2 when the address is refused (the descriptor stays open). The
     * descriptor is never closed: it lives as long as the process. */
    int initI2C_RW(int bus, int address, int file);

    /* What a read does is the device's own; 0 on success. It comes before the destructor
     * in the virtual table: the first slot of every device class is its read. */
    virtual int readI2C() = 0;
    virtual ~I2c() = default;

    int i2cBus;
    int i2cAddress;
    int i2cFile;
};

#endif
