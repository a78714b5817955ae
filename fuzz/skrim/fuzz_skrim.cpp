// The touch sensor's frame decoder: the first byte picks the layout (any int8, so that
// out-of-range layouts are tried), the rest is what the sensor returns to successive reads,
// a frame's length each until the bytes run out (a short read last). Every decoded frame
// must give positions in 0 to 1 (or -1 for an empty slot), sizes in 0 to 1 and a count of
// the filled slots.
#include "DeviceAccess.h"
#include "FuzzSupport.h"
#include "I2c_Skrim.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kSensorFd = 1000;

// The sensor behind the seam: takes every command, returns the input's bytes to reads.
class ScriptedSensor : public tarn::DeviceAccess {
public:
    void script(const uint8_t* data, size_t size) {
        data_ = data;
        left_ = size;
    }
    int open(const char*, int) override { return kSensorFd; }
    ssize_t read(int, void* buffer, size_t count) override {
        if (left_ == 0)
            return -1;
        size_t n = std::min(count, left_);
        std::memcpy(buffer, data_, n);
        data_ += n;
        left_ -= n;
        return ssize_t(n);
    }
    ssize_t write(int, const void*, size_t count) override { return ssize_t(count); }
    int ioctl(int, unsigned long, unsigned long) override { return 0; }
    int close(int) override { return 0; }
    int usleep(unsigned) override { return 0; }

private:
    const uint8_t* data_ = nullptr;
    size_t left_ = 0;
};

void checkDecoded(const I2c_Skrim& s) {
    int filled = 0;
    for (int i = 0; i < I2c_Skrim::kMaxTouches; ++i) {
        if (s.touchPositions[i] == -1.0f) {
            fuzz::require(s.touchSizes[i] == 0.0f, "an empty slot has no size");
            continue;
        }
        ++filled;
        fuzz::require(s.touchPositions[i] >= 0.0f && s.touchPositions[i] <= 1.0f,
                      "position 0 to 1");
        fuzz::require(s.touchSizes[i] >= 0.0f && s.touchSizes[i] <= 1.0f, "size 0 to 1");
    }
    fuzz::require(s.touchCount == filled, "touch count is the filled slots");
    fuzz::require(s.secondAxisPosition == -1.0f ||
                      (s.secondAxisPosition >= 0.0f && s.secondAxisPosition < 16.0f),
                  "second axis -1 or 0 to 16");
    fuzz::require(s.layout == 0 || s.secondAxisPosition == -1.0f,
                  "only layout 0 has a second axis");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static ScriptedSensor sensor;
    tarn::setDeviceAccess(&sensor);
    sensor.script(data + 1, size - 1);

    I2c_Skrim skrim;
    fuzz::require(skrim.initI2C_RW(1, 0x18, -1) == 0, "the scripted bus opens");
    fuzz::require(skrim.initSkrim(int8_t(data[0])) == 0, "the scripted sensor takes commands");
    fuzz::require(skrim.layout >= 0 && skrim.layout <= 2, "layout 0 to 2");
    fuzz::require(skrim.frameLength == kSensorBytes[skrim.layout], "frame length of the layout");
    for (;;) {
        float positions[I2c_Skrim::kMaxTouches];
        std::memcpy(positions, skrim.touchPositions, sizeof positions);
        int result = skrim.readI2C();
        if (result != 0) {
            fuzz::require(result == 2, "a short read gives 2");
            fuzz::require(std::memcmp(positions, skrim.touchPositions, sizeof positions) == 0,
                          "a short read keeps the previous positions");
            break;
        }
        checkDecoded(skrim);
    }
    tarn::setDeviceAccess(nullptr);
    return 0;
}
