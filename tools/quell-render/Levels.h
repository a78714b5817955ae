// Peak and RMS level of a stream of 16-bit samples, in dB relative to full scale (32768).
#ifndef QUELL_TOOLS_QUELL_RENDER_LEVELS_H
#define QUELL_TOOLS_QUELL_RENDER_LEVELS_H

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace quell {

class Levels {
public:
    // `count` samples, `stride` apart.
    void add(const int16_t* samples, size_t count, size_t stride) {
        uint32_t peak = peak_;
        uint64_t sum = 0; // exact for any file length
        for (size_t n = 0; n < count; ++n) {
            int32_t x = samples[n * stride];
            uint32_t magnitude = uint32_t(x < 0 ? -x : x);
            peak = magnitude > peak ? magnitude : peak;
            sum += uint64_t(int64_t(x) * x);
        }
        peak_ = peak;
        sumOfSquares_ += sum;
        count_ += count;
    }
    double peakDb() const { return toDb(double(peak_)); }
    double rmsDb() const {
        return count_ ? toDb(std::sqrt(double(sumOfSquares_) / double(count_))) : toDb(0);
    }

private:
    static double toDb(double magnitude) { return 20.0 * std::log10(magnitude / 32768.0); }

    uint32_t peak_ = 0;
    uint64_t sumOfSquares_ = 0;
    uint64_t count_ = 0;
};

} // namespace quell

#endif
