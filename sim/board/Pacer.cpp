#include "board/Pacer.h"

#include "board/Board.h"

#include <tarn_host/lockstep.h>

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

constexpr double kCoreHz = 200e6;
// How often a live pacer looks for its endpoint's frames.
constexpr auto kLivePoll = std::chrono::microseconds(250);

using WallClock = std::chrono::steady_clock;

WallClock::time_point wallTimeOfBoardTime(const RunState& run, PacedBoard& board) {
    return run.wallStart + std::chrono::duration_cast<WallClock::duration>(
                               std::chrono::duration<double>(board.boardSeconds()));
}

void sleepToBoardTime(const RunState& run, PacedBoard& board) {
    board.sleepUntil(wallTimeOfBoardTime(run, board));
}

// How far the board may fall behind the wall clock before it slips instead of catching up.
constexpr auto kSlipTolerance = std::chrono::microseconds(50);

class LockstepPacer : public Pacer {
public:
    LockstepPacer(RunState& run, PacedBoard& board) : run_(run), board_(board) {}

    void atSwitch(uint64_t k) override {
        // Normally done in the middle of the half; a half cut short by a restart had none.
        if (awaited_ + 1 < k)
            handOver(k - 1);
    }
    double waitSeconds() const override { return waitSeconds_; }

    void meet() override {
        if (!run_.lockstepOn)
            return;
        // Only a switch the audio task has been told about can be acknowledged (a tick may
        // fall between a switch and its publication).
        if (awaited_ < run_.published)
            handOver(run_.published);
    }
    void keepTime() override {
        if (!run_.lockstepOn)
            sleepToBoardTime(run_, board_);
    }

private:
    // Waits until the audio task has finished the block of switch `generation`, then hands
    // over to the ARM side.
    void handOver(uint64_t generation) {
        auto t0 = WallClock::now();
        tarn_lockstep_await_ack(generation);
        waitSeconds_ += std::chrono::duration<double>(WallClock::now() - t0).count();
        awaited_ = generation;
        board_.exchangeWithArm(run_.switchFrames);
    }

    RunState& run_;
    PacedBoard& board_;
    uint64_t awaited_ = 0; // the last switch whose acknowledgement was awaited
    double waitSeconds_ = 0;
};

class WallClockPacer : public Pacer {
public:
    WallClockPacer(RunState& run, PacedBoard& board) : run_(run), board_(board) {}

    // The switch falls due on the wall clock, a whole block after the one before, as on the
    // board: only then is block k - 1 judged and switch k published.
    void atSwitch(uint64_t k) override {
        // The program has just stored switch k's half in word 1. A task not yet woken for
        // switch k - 1 will find that half (the one of switch k - 2, which it did last) and
        // take nothing new: blocks k - 1 and k are lost, however long the board now waits.
        const bool skipping = k >= 2 && tarn_lockstep_seen_generation() < k - 1 &&
                              tarn_lockstep_ack_generation() < k - 1;
        keepTime();
        if (skipping || skipped_ || (k >= 2 && tarn_lockstep_ack_generation() < k - 1)) {
            ++lateBlocks_;
            board_.blockLate();
        }
        skipped_ = skipping;
        // Block k - 1 is (due to be) finished: the hand-over after it.
        board_.exchangeWithArm(run_.previousSwitchFrames);
    }
    uint64_t lateBlocks() const override { return lateBlocks_; }
    // The board's time never runs ahead of the wall clock. When the host held the core thread
    // back, the board slips (its clock starts again from the delay) rather than catching up
    // in a burst: a burst would bring the next switch early and cut the audio task's block
    // short, a lateness of the host's, not the task's.
    void keepTime() override {
        const WallClock::duration behind = WallClock::now() - wallTimeOfBoardTime(run_, board_);
        if (behind > kSlipTolerance)
            run_.wallStart += behind - kSlipTolerance;
        sleepToBoardTime(run_, board_);
    }

private:
    RunState& run_;
    PacedBoard& board_;
    uint64_t lateBlocks_ = 0;
    bool skipped_ = false; // the block of this switch is lost too
};

} // namespace

// The live endpoint's clock: the board waits until it holds the input frames up to the next
// tick; the audio task is met as `inner` meets it.
class LivePacer : public Pacer {
public:
    LivePacer(std::unique_ptr<Pacer> inner, LiveAudio& live, RunState& run, PacedBoard& board)
        : inner_(std::move(inner)), live_(live), run_(run), board_(board) {}

    void atSwitch(uint64_t k) override { inner_->atSwitch(k); }
    uint64_t lateBlocks() const override { return inner_->lateBlocks(); }
    double waitSeconds() const override { return inner_->waitSeconds(); }
    void meet() override { inner_->meet(); }
    void keepTime() override {
        const double tickFrames =
            double(std::max<uint64_t>(1, run_.halfCycles / 2)) * kBoardSampleRate / kCoreHz;
        const size_t frames = size_t(std::ceil(tickFrames)) + 1;
        while (!board_.stopRequested() && !live_.framesReady(frames))
            board_.sleepUntil(WallClock::now() + kLivePoll);
    }

private:
    std::unique_ptr<Pacer> inner_;
    LiveAudio& live_;
    RunState& run_;
    PacedBoard& board_;
};

std::unique_ptr<Pacer> makePacer(BoardMode mode, LiveAudio* live, RunState& run,
                                 PacedBoard& board) {
    std::unique_ptr<Pacer> pacer;
    if (mode == BoardMode::lockstep)
        pacer = std::make_unique<LockstepPacer>(run, board);
    else
        pacer = std::make_unique<WallClockPacer>(run, board);
    if (live)
        pacer = std::make_unique<LivePacer>(std::move(pacer), *live, run, board);
    return pacer;
}

} // namespace sim
