// The simulated board's touch sensor, fed from a time-stamped file (--sim-touch): each read
// returns the last frame whose time the board's clock has reached (before the first, a
// frame with no touch). Lines "SECONDS BYTE ..." as in the MIDI file (board/MidiScript.h),
// the bytes one whole frame in hexadecimal (9, 13 or 20 bytes for layouts 0, 1 and 2).
// It takes the place of the board's own sensor on bus 1 at 0x18. Reads come from the
// program's thread that reads the sensor, the clock from the board's core.
#ifndef QUELL_SIM_BOARD_TOUCH_SCRIPT_H
#define QUELL_SIM_BOARD_TOUCH_SCRIPT_H

#include "board/MidiScript.h"
#include "cape/TouchSensor.h"

#include <functional>

namespace sim {

class ScriptedTouchSensor : public TouchSensor {
public:
    ScriptedTouchSensor(std::vector<TimedBytes> frames, std::function<uint64_t()> clock);
    ssize_t read(uint8_t* bytes, size_t count) override;

private:
    std::vector<TimedBytes> frames_;
    std::function<uint64_t()> clock_;
    size_t next_ = 0;
};

} // namespace sim

#endif
