#include "board/TouchScript.h"

namespace sim {

namespace {
// Every slot's raw position 4095 in any layout (sizes of empty slots do not count).
std::vector<uint8_t> untouched() {
    std::vector<uint8_t> frame(20, 0xFF);
    for (size_t i = 10; i < frame.size(); ++i)
        frame[i] = 0;
    return frame;
}
} // namespace

ScriptedTouchSensor::ScriptedTouchSensor(std::vector<TimedBytes> frames,
                                         std::function<uint64_t()> clock)
    : frames_(std::move(frames)), clock_(std::move(clock)) {
    setFrame(untouched());
}

ssize_t ScriptedTouchSensor::read(uint8_t* bytes, size_t count) {
    const uint64_t now = clock_();
    while (next_ < frames_.size() && frames_[next_].frame <= now)
        setFrame(frames_[next_++].bytes);
    return TouchSensor::read(bytes, count);
}

} // namespace sim
