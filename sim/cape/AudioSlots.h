/* The codec side of the McASP serializers for tests and offline runs: every transmitted slot
 * is kept in order, and received slots come from a queue the caller fills (zeros once it is
 * empty). Slots are 16-bit; slot 0 is the left channel, slot 1 the right. */
#ifndef QUELL_SIM_CAPE_AUDIO_SLOTS_H
#define QUELL_SIM_CAPE_AUDIO_SLOTS_H

#include "soc/McAsp.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

class AudioSlots : public SerialAudioEndpoint {
public:
    void transmitSlot(unsigned serializer, unsigned slot, uint32_t bits) override;
    uint32_t receiveSlot(unsigned serializer, unsigned slot) override;

    // Appends one frame (left, right) to the input queue.
    void pushInputFrame(int16_t left, int16_t right);
    const std::vector<uint16_t>& transmitted() const { return transmitted_; }
    // Slot numbers of the transmitted slots, in the same order.
    const std::vector<uint8_t>& transmittedSlots() const { return transmittedSlots_; }
    size_t inputsLeft() const { return input_.size() - nextInput_; }

private:
    std::vector<uint16_t> transmitted_;
    std::vector<uint8_t> transmittedSlots_;
    std::vector<uint16_t> input_;
    size_t nextInput_ = 0;
};

} // namespace sim

#endif
