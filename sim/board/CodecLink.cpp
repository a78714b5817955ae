/*
 * Turns each two-slot serial frame into one codec conversion: outgoing on slot 1, incoming on slot
 * 0.
 */
#include "board/CodecLink.h"

namespace sim {

void CodecAudio::transmitSlot(unsigned, unsigned slot, uint32_t bits) {
    auto sample = static_cast<int16_t>(static_cast<uint16_t>(bits));
    if (slot == 0) {
        outLeft_ = sample;
        return;
    }
    if (sink_)
        sink_(codec_.convertOutputs(outLeft_, sample));
}

uint32_t CodecAudio::receiveSlot(unsigned, unsigned slot) {
    if (slot == 0) {
        // Slot 0 fetches both channels, so it must come before slot 1, which returns the stored
        // second one.
        std::array<int16_t, 2> mic3 = source_ ? source_() : std::array<int16_t, 2>{0, 0};
        in_ = codec_.convertInputs(mic3[0], mic3[1]);
    }
    return static_cast<uint16_t>(in_[slot ? 1 : 0]);
}

} // namespace sim
