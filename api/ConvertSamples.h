/* The sample conversions of FormatConvert over any number of samples. The routines convert
 * whole groups of four; the last one to three samples go through the same routine from a
 * zero-padded group of their own, so that every sample follows the routine's exact rules. */
#ifndef QUELL_API_CONVERT_SAMPLES_H
#define QUELL_API_CONVERT_SAMPLES_H

#include "FormatConvert.h"
#include "RealtimeSafe.h"

#include <algorithm>
#include <cstddef>

namespace tarn {

template <typename From, typename To>
void convertSamples(void (*convert)(int, const From*, To*) TARN_NONBLOCKING, size_t count,
                    const From* source, To* destination) TARN_NONBLOCKING {
    constexpr size_t kGroup = 4;
    const size_t grouped = count & ~(kGroup - 1);
    convert(static_cast<int>(grouped), source, destination);
    if (const size_t tail = count - grouped) {
        From in[kGroup] = {};
        To out[kGroup] = {};
        std::copy_n(source + grouped, tail, in);
        convert(static_cast<int>(kGroup), in, out);
        std::copy_n(out, tail, destination + grouped);
    }
}

} // namespace tarn

#endif
