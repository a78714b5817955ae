#include "cape/SpiDac.h"

namespace sim {

using namespace dac;

// The part of a command that acts on one channel's registers.
void SpiDac::apply(uint32_t command, unsigned a, uint16_t value) {
    switch (command) {
    case kWriteInput:
        input_[a] = value;
        break;
    case kUpdate:
        output_[a] = input_[a];
        break;
    case kWriteUpdate:
        input_[a] = output_[a] = value;
        break;
    case kWriteUpdateAll:
        input_[a] = value;
        break;
    default:
        break;
    }
}

// A word of another length is kept in the log but not decoded: the chip's shift register
// only acts on 32 clocks.
void SpiDac::take(uint32_t word, unsigned bits) {
    if (keepLog_)
        words_.push_back({word, bits});
    if (bits != kWordBits)
        return;
    uint32_t command = (word >> kCommandShift) & kCommandMask;
    uint32_t address = (word >> kAddressShift) & kAddressMask;
    auto value = static_cast<uint16_t>((word >> kValueShift) & kValueMask);
    if (address >= kChannelCount && address != kAllChannels)
        return;
    if (address == kAllChannels) {
        for (unsigned a = 0; a < kChannelCount; ++a)
            apply(command, a, value);
    } else {
        apply(command, address, value);
    }
    if (command == kWriteUpdateAll)
        for (unsigned a = 0; a < kChannelCount; ++a)
            output_[a] = input_[a];
    if (command == kReset) {
        for (unsigned a = 0; a < kChannelCount; ++a)
            input_[a] = output_[a] = 0;
        referenceOn_ = false;
    }
    if (command == kSetupReference)
        referenceOn_ = word & 1u;
}

} // namespace sim
