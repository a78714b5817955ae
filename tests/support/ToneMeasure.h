// What a test reads off a stretch of samples: its frequency (rising zero crossings per
// second) and its peak.
#ifndef QUELL_TESTS_SUPPORT_TONE_MEASURE_H
#define QUELL_TESTS_SUPPORT_TONE_MEASURE_H

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace quelltest {

inline double risingCrossingsPerSecond(const std::vector<int16_t>& s, double seconds) {
    int rising = 0;
    for (size_t i = 1; i < s.size(); ++i)
        rising += s[i - 1] < 0 && s[i] >= 0;
    return rising / seconds;
}

inline int peakOf(const std::vector<int16_t>& s) {
    int p = 0;
    for (int16_t v : s)
        p = std::max(p, std::abs(int(v)));
    return p;
}

} // namespace quelltest

#endif
