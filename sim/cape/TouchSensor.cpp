/*
 * Plays the sensor's I2C side: writes change settings that a test can inspect, while reads copy
 * out the frame the test set, cut to the request and any read limit.
 */
#include "cape/TouchSensor.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr uint8_t kCommandRegister = 0x00;
constexpr uint8_t kCentroidModeCommand = 0x01;
constexpr uint8_t kMinimumSizeCommand = 0x07;
} // namespace

bool TouchSensor::write(const uint8_t* bytes, size_t count) {
    // Refused writes count too, so an injected failure hits one write and the next goes through.
    if (writes_++ == failingWrite_)
        return false;
    if (count == 1) {
        readOffset_ = bytes[0];
    } else if (count >= 3 && bytes[0] == kCommandRegister) {
        // A minimum size arrives high byte first: 0x00, 0x07, 0x01, 0x2C sets 300.
        if (bytes[1] == kCentroidModeCommand)
            centroidMode_ = true;
        else if (bytes[1] == kMinimumSizeCommand && count == 4)
            minimumTouchSize_ = bytes[2] << 8 | bytes[3];
    }
    return true;
}

ssize_t TouchSensor::read(uint8_t* bytes, size_t count) {
    size_t n = std::min(count, frame_.size());
    if (readLimit_ >= 0)
        n = std::min(n, static_cast<size_t>(readLimit_));
    memcpy(bytes, frame_.data(), n);
    return static_cast<ssize_t>(n);
}

} // namespace sim
