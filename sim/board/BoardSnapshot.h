/* The board as the control page shows it, at one moment of the core thread: what the
 * controls are set to, what the program drives, the line levels and the run's report. */
#ifndef QUELL_SIM_BOARD_BOARD_SNAPSHOT_H
#define QUELL_SIM_BOARD_BOARD_SNAPSHOT_H

#include <cstdint>

namespace sim {

struct BoardSnapshot {
    uint64_t frame = 0;     // codec frames clocked
    double wallSeconds = 0; // since the program started
    bool realtime = false;
    bool live = false; // a live endpoint (JACK) gives the audio
    uint64_t lateBlocks = 0;
    uint64_t jackUnderrunsOut = 0, jackUnderrunsIn = 0, jackOverrunsIn = 0, jackOverrunsOut = 0;
    float analogIn[8] = {};      // levels 0..1 the inputs were last set to
    uint16_t analogOut[8] = {};  // DAC codes
    uint32_t digitalLevels = 0;  // bit k: line k high
    uint32_t digitalOutputs = 0; // bit k: line k an output of the program
    bool led = false;
    bool button = false;
    float inPeak[2] = {}, outPeak[2] = {}; // line levels since the last snapshot, 0..1
};

} // namespace sim

#endif
