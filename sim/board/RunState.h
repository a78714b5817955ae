/* Everything one run of the PRU program changes on the board's side, in one value: `execute`
 * starts a run from a fresh RunState, so nothing of an earlier run is left over. Core
 * thread while the core runs; the main thread before and after. */
#ifndef QUELL_SIM_BOARD_RUN_STATE_H
#define QUELL_SIM_BOARD_RUN_STATE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sim {

struct RunState {
    // Time, in core cycles.
    uint64_t halfCycles = 0;      // one buffer half
    uint64_t startCycle = 0;      // the program's start
    uint64_t nextTick = 0;        // the next middle of a half
    uint64_t lastSwitchCycle = 0; // the last buffer switch
    uint64_t publishAt = 0;       // when the pending switch is told to the audio task
    bool publishPending = false;
    std::chrono::steady_clock::time_point wallStart;  // board time 0 on the wall clock (slips)
    std::chrono::steady_clock::time_point wallOrigin; // when the core thread started

    // Buffer switches.
    uint64_t switches = 0;
    uint64_t switchFrames = 0;         // input frames received by the last switch
    uint64_t previousSwitchFrames = 0; // ... and by the one before
    uint64_t published = 0;            // the last switch the audio task was told about
    bool lockstepOn = false;           // the audio task is woken by the switches

    // Frames.
    uint64_t inputEnd = UINT64_MAX; // frames of input to play (UINT64_MAX: no end)
    uint64_t framesIn = 0;
    uint64_t framesOut = 0;
    // The input source: frames read ahead (inputHeld, the next at inputNext), and the frames
    // of its current pass read so far.
    size_t inputHeld = 0, inputNext = 0;
    uint64_t inputPass = 0;
    bool ended = false;      // the last result has been played; nothing more is kept
    bool endPending = false; // the end is to be signalled at the next tick

    // The --sim-record file: the levels last written.
    uint16_t recordedDac[8] = {};
    uint32_t recordedDigital = 0;
    bool recordedLed = false;

    // What the control page is shown (board/BoardSnapshot.h).
    float analogLevel[8] = {}; // the levels the analog inputs were last set to
    bool buttonPressed = false;
    float inPeak[2] = {}, outPeak[2] = {}; // since the last snapshot
    uint64_t nextSnapshotFrame = 0;

    // Measured.
    double coreCpuSeconds = 0;
    double wallSeconds = 0;
    std::string fault;
    std::string failure; // why the program stopped moving audio on its own, if it did
};

} // namespace sim

#endif
