/* The board's control file (--sim-controls plays one, --sim-record-controls writes one):
 * every change of a control at the frame it reached the board, so that a run can be
 * replayed exactly.
 *
 * One change per line, fields separated by blanks: "SECONDS KIND CHANNEL VALUE":
 *   - SECONDS: the time from the start of the run; the change acts at the nearest codec
 *     frame (the recorder writes nine decimals, which give its frame back exactly);
 *   - KIND and CHANNEL: `analog` 0-7 (an analog input), `digital` 0-15 (a digital line
 *     driven from outside), `button` 0 (the cape button), `midi` 0 (the MIDI input);
 *   - VALUE: analog, the level from 0 to 1; digital and button, 0 or 1; midi, one or more
 *     bytes in hexadecimal (then more than one field).
 * Lines may come in any order of time; of two changes at one frame, the earlier line acts
 * first. '#' starts a comment; blank lines are ignored. Example:
 *
 *     # seconds kind channel value
 *     6.000000000 analog 0 0.75
 *     7.250000000 button 0 1
 *     7.500000000 midi 0 90 45 64
 */
#ifndef QUELL_SIM_BOARD_CONTROL_FILE_H
#define QUELL_SIM_BOARD_CONTROL_FILE_H

#include "board/ControlEvent.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

/* Parses a control file's text into changes ordered by frame (stable). On a malformed line
 * returns false with `error` set to "line N: reason". A MIDI line of more than three bytes
 * becomes several changes at its frame. */
bool parseControlFile(std::string_view text, std::vector<ControlEvent>& events, std::string& error);
bool readControlFile(const std::string& path, std::vector<ControlEvent>& events,
                     std::string& error);

/* MIDI bytes reaching the board at `frame` as changes of three bytes or fewer. */
void appendMidiChanges(uint64_t frame, const uint8_t* bytes, size_t count,
                       std::vector<ControlEvent>& events);

/* The file's line for one change, with its newline. */
std::string controlLine(const ControlEvent& event);

/* The file's first line. */
inline constexpr const char* kControlFileHeader = "# seconds kind channel value\n";

} // namespace sim

#endif
