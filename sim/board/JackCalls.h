/* The JACK calls the process thread makes, which JACK documents as real-time safe but does
 * not declare so: here they are declared TARN_NONBLOCKING (unchecked at compile time,
 * RealtimeSafe.h; RealtimeSanitizer checks them at run time). */
#ifndef QUELL_SIM_BOARD_JACK_CALLS_H
#define QUELL_SIM_BOARD_JACK_CALLS_H

#include "RealtimeSafe.h"

#include <jack/jack.h>
#include <jack/midiport.h>

namespace sim::jackrt {

TARN_UNCHECKED_BEGIN
inline jack_nframes_t lastFrameTime(jack_client_t* client) TARN_NONBLOCKING {
    return jack_last_frame_time(client);
}
inline void* portBuffer(jack_port_t* port, jack_nframes_t frames) TARN_NONBLOCKING {
    return jack_port_get_buffer(port, frames);
}
inline uint32_t midiEventCount(void* buffer) TARN_NONBLOCKING {
    return jack_midi_get_event_count(buffer);
}
inline bool midiEvent(jack_midi_event_t* event, void* buffer, uint32_t index) TARN_NONBLOCKING {
    return jack_midi_event_get(event, buffer, index) == 0;
}
inline void midiClear(void* buffer) TARN_NONBLOCKING {
    jack_midi_clear_buffer(buffer);
}
inline bool midiWrite(void* buffer, jack_nframes_t time, const uint8_t* bytes,
                      size_t size) TARN_NONBLOCKING {
    return jack_midi_event_write(buffer, time, bytes, size) == 0;
}
TARN_UNCHECKED_END

} // namespace sim::jackrt

#endif
