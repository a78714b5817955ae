#include "cape/SpiAdc.h"

namespace sim {

using namespace adc;

void SpiAdc::take(uint32_t word, unsigned bits) {
    if (bits != kWordBits) {
        ++malformed_;
        return;
    }
    auto config = static_cast<uint16_t>(word);
    if (keepLog_)
        configs_.push_back(config);
    // The conversion that runs at the end of this transfer samples the channel the previous
    // word chose; its result goes out during the next transfer.
    if (havePrevious_)
        result_ = input_[(previous_ >> kChannelShift) & kChannelMask];
    previous_ = config;
    havePrevious_ = true;
}

} // namespace sim
