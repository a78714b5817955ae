// Peak and RMS level of a stream of samples, in dB relative to full scale.
#pragma once

#include <cmath>
#include <cstdint>

namespace quell {

class Levels {
public:
    void add(float x) {
        double magnitude = std::fabs(double(x));
        if (magnitude > peak_)
            peak_ = magnitude;
        sumOfSquares_ += double(x) * double(x);
        ++count_;
    }
    double peakDb() const { return toDb(peak_); }
    double rmsDb() const {
        return count_ ? toDb(std::sqrt(sumOfSquares_ / double(count_))) : toDb(0);
    }

private:
    static double toDb(double linear) { return 20.0 * std::log10(linear); }

    double peak_ = 0;
    double sumOfSquares_ = 0;
    uint64_t count_ = 0;
};

} // namespace quell
