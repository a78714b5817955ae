/* How the board's time keeps step with the world, one pacer per way of running:
 *   - lock-step: in the middle of every half the board waits until the audio task has
 *     finished the block of the last published switch, then hands over to the ARM side;
 *     once the board has given up the lock-step (a program that stopped switching), on the
 *     wall clock;
 *   - wall clock (real time): the board sleeps so that its time never runs ahead of the
 *     wall clock, hands over to the ARM side at every switch and counts a block the audio
 *     task has not finished by then as late;
 *   - live: the board waits for the live endpoint's frames (its clock), meeting the audio
 *     task as one of the two above does.
 * The hand-over to the ARM side after block g applies what waits for it (the /dev/mem pages,
 * the button) up to the frames received by switch g, in every mode, so a run whose blocks are
 * all on time is the same in lock-step and in real time.
 *
 * Core thread only. */
#ifndef QUELL_SIM_BOARD_PACER_H
#define QUELL_SIM_BOARD_PACER_H

#include "board/RunState.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace sim {

class LiveAudio;

/* What the pacers need of the board. */
class PacedBoard {
public:
    virtual ~PacedBoard() = default;
    virtual double boardSeconds() = 0; // since the program's start
    /* The hand-over to the ARM side: changes due by frame `boundary` reach it. */
    virtual void exchangeWithArm(uint64_t boundary) = 0;
    /* Sleeps until `due`, or less once the core is asked to stop. */
    virtual void sleepUntil(std::chrono::steady_clock::time_point due) = 0;
    virtual bool stopRequested() = 0;
    /* Real time: the block of the last switch but one was not finished in time. */
    virtual void blockLate() = 0;
};

class Pacer {
public:
    virtual ~Pacer() = default;
    /* Buffer switch `k`, right after the program stored word 1 (run.switchFrames is its). */
    virtual void atSwitch(uint64_t k) = 0;
    /* The middle of a half (and every half block while no switch comes): first the meeting
     * with the audio task, then the wait for the clock. */
    virtual void meet() {}
    virtual void keepTime() = 0;
    virtual uint64_t lateBlocks() const { return 0; }
    virtual double waitSeconds() const { return 0; }
};

enum class BoardMode { lockstep, realtime };

/* The pacer of a run in `mode`, paced by `live` when given. */
std::unique_ptr<Pacer> makePacer(BoardMode mode, LiveAudio* live, RunState& run, PacedBoard& board);

} // namespace sim

#endif
