/* One change of a board control (an analog input, a digital line driven from outside, the
 * cape button, MIDI bytes at the MIDI input), stamped with the codec frame at which it
 * reaches the board. */
#ifndef QUELL_SIM_BOARD_CONTROL_EVENT_H
#define QUELL_SIM_BOARD_CONTROL_EVENT_H

#include <cstdint>

namespace sim {

enum class ControlKind : uint8_t { analog, digital, button, midi };

struct ControlEvent {
    uint64_t frame = 0; // the frame it takes effect at (live events: stamped when drained)
    ControlKind kind = ControlKind::analog;
    uint8_t channel = 0;   // analog input 0-7, digital line 0-15; 0 for the button and MIDI
    double value = 0;      // analog: level 0..1; digital and button: 0 or 1
    uint8_t bytes[3] = {}; // MIDI: the message's bytes
    uint8_t size = 0;      // MIDI: how many of them
};

} // namespace sim

#endif
