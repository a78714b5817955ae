/* The board's analog-input file: what the eight analog inputs (the six knobs and the rest)
 * read over time.
 *
 * One setting per line: "SECONDS CHANNEL VALUE", separated by blanks: the time from the
 * start of the run (a decimal number, 0 or more), the input (0 to 7) and its level (0 to 1,
 * 0 = ground, 1 = full scale). The input holds that level until the next line for the same
 * channel; before its first line it reads 0. Times of one channel must not decrease. A '#'
 * starts a comment that runs to the end of the line; blank lines are ignored. Example:
 *
 *     # knob 0 (threshold) rests at 0.3, turned to 0.75 at 8 s
 *     0    0  0.3
 *     8.0  0  0.75
 */
#ifndef QUELL_SIM_BOARD_ANALOG_SCRIPT_H
#define QUELL_SIM_BOARD_ANALOG_SCRIPT_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

constexpr unsigned kAnalogInputs = 8;

struct AnalogSetting {
    double seconds;
    unsigned channel;
    double value;
};

/* Parses the text of an analog-input file into settings ordered by time (stable for equal
 * times). On a malformed line returns false with `error` set to "line N: reason". */
bool parseAnalogScript(std::string_view text, std::vector<AnalogSetting>& settings,
                       std::string& error);
/* Reads and parses the file at `path`; the error names the file. */
bool readAnalogScript(const std::string& path, std::vector<AnalogSetting>& settings,
                      std::string& error);

/* The 16-bit converter code of a level 0..1 (1 gives the largest code). */
uint16_t analogCode(double value);

} // namespace sim

#endif
