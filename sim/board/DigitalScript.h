/* The board's digital-input file: levels driven onto digital lines over time, from outside
 * the board (a button, a sensor, a pulse generator).
 *
 * One setting per line: "SECONDS CHANNEL LEVEL", separated by blanks: the time from the
 * start of the run (a decimal number, 0 or more), the digital channel (0 to 15) and the
 * level (0 or 1). The line holds that level until the next line for the same channel; a
 * channel the file never names is left to the board. Times of one channel must not
 * decrease. '#' starts a comment; blank lines are ignored. Example, a pulse of 100 frames
 * on channel 1:
 *
 *     0.5                 1  1
 *     0.50226757369614514 1  0
 */
#ifndef QUELL_SIM_BOARD_DIGITAL_SCRIPT_H
#define QUELL_SIM_BOARD_DIGITAL_SCRIPT_H

#include "board/Board.h"

#include <string>
#include <string_view>
#include <vector>

namespace sim {

/* Parses the text of a digital-input file into drives ordered by time (stable for equal
 * times). On a malformed line returns false with `error` set to "line N: reason". */
bool parseDigitalScript(std::string_view text, std::vector<DigitalDrive>& drives,
                        std::string& error);
/* Reads and parses the file at `path`; the error names the file. */
bool readDigitalScript(const std::string& path, std::vector<DigitalDrive>& drives,
                       std::string& error);

} // namespace sim

#endif
