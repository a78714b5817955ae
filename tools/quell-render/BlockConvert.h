// The runtime's sample conversions (core/FormatConvert) over any number of samples. The
// routines convert whole groups of four; the last one to three samples go through the
// same routine from a zero-padded group, so that every sample gets the runtime's bits.
#pragma once

#include "FormatConvert.h"

#include <algorithm>

namespace quell {

template <typename From, typename To>
void convertSamples(void (*convert)(int, const From*, To*), size_t count, const From* source,
                    To* destination) {
    constexpr size_t kGroup = 4;
    size_t grouped = count & ~(kGroup - 1);
    convert(int(grouped), source, destination);
    if (size_t tail = count - grouped) {
        From in[kGroup] = {};
        To out[kGroup];
        std::copy_n(source + grouped, tail, in);
        convert(int(kGroup), in, out);
        std::copy_n(out, tail, destination + grouped);
    }
}

} // namespace quell
