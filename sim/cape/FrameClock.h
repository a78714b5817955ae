/* The codec's frame clock as the McASP receives it: running or stopped, at a rate the caller
 * sets (and may change while a program runs). */
#ifndef QUELL_SIM_CAPE_FRAME_CLOCK_H
#define QUELL_SIM_CAPE_FRAME_CLOCK_H

#include "soc/McAsp.h"

namespace sim {

class FrameClock : public FrameClockSource {
public:
    explicit FrameClock(double framesPerSecond = 44100) : rate_(framesPerSecond) {}
    bool running() const override { return running_; }
    double framesPerSecond() const override { return rate_; }
    void setRate(double framesPerSecond) { rate_ = framesPerSecond; }
    void setRunning(bool running) { running_ = running; }

private:
    bool running_ = true;
    double rate_;
};

} // namespace sim

#endif
