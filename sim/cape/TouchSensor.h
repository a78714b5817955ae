/* A capacitive touch strip on I2C that reports touches as frames.
 *
 * Writes go to its command interface: the bytes 0x00, command, argument... run a command
 * (0x01 with 0x00: centroid mode; 0x07 with a 16-bit value: minimum touch size), and a
 * single byte sets the offset that later reads start from. A read returns the frame a test
 * set, from its first byte, up to the length asked. Main thread only. */
#ifndef QUELL_SIM_CAPE_TOUCH_SENSOR_H
#define QUELL_SIM_CAPE_TOUCH_SENSOR_H

#include "devfiles/I2cBuses.h"

#include <cstdint>
#include <vector>

namespace sim {

class TouchSensor : public I2cDevice {
public:
    /* Where the simulated board puts it. */
    static constexpr int kBus = 1;
    static constexpr int kAddress = 0x18;

    bool write(const uint8_t* bytes, size_t count) override;
    ssize_t read(uint8_t* bytes, size_t count) override;

    void setFrame(std::vector<uint8_t> frame) { frame_ = std::move(frame); }
    /* Write number `index` from now (0 = the next one) is not acknowledged. */
    void failWrite(int index) { failingWrite_ = writes_ + index; }
    /* Reads return at most `length` bytes (a short frame); -1 lifts the limit. */
    void limitReads(int length) { readLimit_ = length; }

    bool centroidMode() const { return centroidMode_; }
    int minimumTouchSize() const { return minimumTouchSize_; }
    int readOffset() const { return readOffset_; }

private:
    std::vector<uint8_t> frame_;
    int writes_ = 0;
    int failingWrite_ = -1;
    int readLimit_ = -1;
    bool centroidMode_ = false;
    int minimumTouchSize_ = 0;
    int readOffset_ = -1;
};

} // namespace sim

#endif
