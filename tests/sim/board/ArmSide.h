/* The ARM side of a whole-board run, played by the test: the codec programmed through its
 * driver, the PRU-ICSS opened through the board's PrussBackend, the communication block and
 * buffers laid out as the runtime lays them out, the PRU program started, and a task named
 * "tarn-audio" that copies every finished input half to its output half (optionally with
 * a work function of its own) until the stop request, as the block loop would. */
#ifndef QUELL_TESTS_SIM_BOARD_ARM_SIDE_H
#define QUELL_TESTS_SIM_BOARD_ARM_SIDE_H

#include "board/Board.h"

#include <atomic>
#include <functional>
#include <vector>

namespace simtest {

struct ArmConfig {
    unsigned audioFrames = 16; // F
    bool analog = true;
    unsigned channels = 8;
    bool digital = true;
    // Called on the audio task for every block after the copy, with the block's number.
    std::function<void(uint64_t block)> work;
};

/* Runs `board` with the embedded PRU program and the ARM side above until the board's run
 * reaches its end (or `maxSeconds` of wall time pass), then stops it in order. Returns the
 * number of blocks the task processed. */
uint64_t runArmSide(sim::Board& board, const ArmConfig& arm, const std::atomic<bool>& ended,
                    double maxSeconds = 20);

/* A board config whose line outputs are collected into `out` and whose end sets `ended`. */
sim::BoardConfig collectingConfig(std::vector<int16_t>& out, std::atomic<bool>& ended);

} // namespace simtest

#endif
