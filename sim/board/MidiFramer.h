/* Whole MIDI messages out of a raw byte stream, as a MIDI sink that takes one message at a
 * time (a JACK MIDI port) needs them: channel messages (with running status), system common
 * messages, system-exclusive messages up to kMaxMessageBytes (longer ones are dropped), and
 * real-time bytes, which may fall inside another message and come out on their own. Data
 * bytes without a status to belong to are dropped.
 *
 * One thread at a time. */
#ifndef QUELL_SIM_BOARD_MIDI_FRAMER_H
#define QUELL_SIM_BOARD_MIDI_FRAMER_H

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sim {

constexpr size_t kMaxMessageBytes = 256;

struct MidiMessage {
    uint16_t size = 0;
    uint8_t bytes[kMaxMessageBytes] = {};
};

class MidiFramer {
public:
    /* Feeds `size` bytes; `complete` is called for each message they complete, in order. */
    void feed(const uint8_t* bytes, size_t size,
              const std::function<void(const MidiMessage&)>& complete);

private:
    MidiMessage message_;
    size_t expected_ = 0; // bytes of the message being formed (0: none, or system-exclusive)
    uint8_t running_ = 0; // the channel status that data bytes without one continue
    bool exclusive_ = false;
    bool overflow_ = false; // the system-exclusive message has outgrown the buffer
};

} // namespace sim

#endif
