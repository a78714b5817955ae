/* The board's one queue of control changes. Changes from files are scheduled before the run
 * at their frames; changes made while the board runs (the control page, OSC, live MIDI)
 * come through sources of their own and are stamped, at the next buffer switch, with the
 * frame of that switch. Either way a change reaches the board at a defined frame, the one a
 * recorder writes and a replay schedules again:
 *   - analog inputs, digital lines and MIDI bytes take effect when the codec clocks that
 *     frame (`applyFrame`);
 *   - the button, which the runtime reads once per block, at the first hand-over to the ARM
 *     side whose boundary frame is at or after it (`applyHandOver`).
 *
 * Threads: `schedule` and `addSource` on the main thread before the run; each source's
 * `push` from the one thread that feeds it; everything else on the board's core thread. */
#ifndef QUELL_SIM_BOARD_CONTROL_QUEUE_H
#define QUELL_SIM_BOARD_CONTROL_QUEUE_H

#include "board/ControlEvent.h"

#include "SpscRing.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace sim {

/* What a change acts on (core thread). */
class ControlTarget {
public:
    virtual ~ControlTarget() = default;
    virtual void apply(const ControlEvent& event) = 0;
};

/* One producer's way into the queue. */
class ControlSource {
public:
    explicit ControlSource(size_t capacity) : ring_(capacity) {}
    /* The source's one producer thread: queues a change for the next buffer switch; a full
     * source drops it and counts it. */
    bool push(const ControlEvent& event) TARN_NONBLOCKING {
        if (ring_.tryPush(event))
            return true;
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    /* Any thread: changes dropped so far. */
    uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    friend class ControlQueue;
    tarn::SpscRing<ControlEvent> ring_;
    std::atomic<uint64_t> dropped_{0};
};

class ControlQueue {
public:
    static constexpr size_t kSourceCapacity = 4096;

    /* Main thread, before the run: changes at their frames (kept in order for equal
     * frames, after those scheduled before). */
    void schedule(const std::vector<ControlEvent>& events);
    /* Main thread, before the run: a new source, owned by the queue. */
    ControlSource& addSource(size_t capacity = kSourceCapacity);
    /* Every change applied from now on is also handed to `sink` (null: none). */
    void setObserver(ControlTarget* sink) { observer_ = sink; }

    /* Core thread, at the start of a run: the scheduled changes from the beginning; live
     * changes of an earlier run are dropped. */
    void rewind();
    /* Core thread, at a buffer switch: takes what the sources hold, stamped `frame`. */
    void drain(uint64_t frame);
    /* Core thread: applies the analog, digital and MIDI changes due by `frame`. */
    void applyFrame(uint64_t frame, ControlTarget& target) { applyDue(timed_, frame, target); }
    /* Core thread: applies the button changes due by `boundary`. */
    void applyHandOver(uint64_t boundary, ControlTarget& target) {
        applyDue(handOver_, boundary, target);
    }

private:
    void insert(const ControlEvent& event);
    void applyDue(std::deque<ControlEvent>& pending, uint64_t frame, ControlTarget& target);

    std::vector<ControlEvent> scheduled_;
    std::vector<std::unique_ptr<ControlSource>> sources_;
    ControlTarget* observer_ = nullptr;
    std::deque<ControlEvent> timed_, handOver_;
};

} // namespace sim

#endif
