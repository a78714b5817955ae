/*
 * Records what is sent and replays queued input, ignoring the serializer number.
 */
#include "cape/AudioSlots.h"

namespace sim {

void AudioSlots::transmitSlot(unsigned, unsigned slot, uint32_t bits) {
    transmitted_.push_back(static_cast<uint16_t>(bits));
    transmittedSlots_.push_back(static_cast<uint8_t>(slot));
}

uint32_t AudioSlots::receiveSlot(unsigned, unsigned) {
    return nextInput_ < input_.size() ? input_[nextInput_++] : 0;
}

void AudioSlots::pushInputFrame(int16_t left, int16_t right) {
    // Going through uint16_t avoids sign extension: -1 is received as 0x0000FFFF.
    input_.push_back(static_cast<uint16_t>(left));
    input_.push_back(static_cast<uint16_t>(right));
}

} // namespace sim
