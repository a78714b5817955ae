/* The board's MIDI file (--sim-midi): bytes that reach the board's MIDI input
 * (board/MidiInput.h) at their time, through the board's control queue.
 *
 * The file: one message a line, "SECONDS BYTE ...": the time from the start of the run and
 * the bytes in hexadecimal; times must not decrease; '#' starts a comment. Example, the A
 * above middle C (440 Hz) for half a second:
 *
 *     0.2  90 45 64     # note on, channel 0, note 69, velocity 100
 *     0.7  80 45 00     # note off
 */
#ifndef QUELL_SIM_BOARD_MIDI_SCRIPT_H
#define QUELL_SIM_BOARD_MIDI_SCRIPT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/* Bytes that arrive at a time: a line "SECONDS BYTE ..." of the MIDI file (and of the
 * touch file, sim/board/TouchScript.h). */
struct TimedBytes {
    uint64_t frame; // codec frame of its time
    std::vector<uint8_t> bytes;
};

/* Parses such a file's text; on a malformed line false with `error` "line N: reason". */
bool parseByteScript(std::string_view text, std::vector<TimedBytes>& events, std::string& error);
bool readByteScript(const std::string& path, std::vector<TimedBytes>& events, std::string& error);

} // namespace sim

#endif
