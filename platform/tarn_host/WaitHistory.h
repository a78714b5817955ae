// What a lock-step waiter has learned of its waits (see Lockstep.cpp): how long they last and
// how late its naps (timed sleeps) wake, each an average that one outlier moves little. The
// waiter's own; atomics only because the simulator resets them at the start of a run.
#ifndef QUELL_PLATFORM_TARN_HOST_WAIT_HISTORY_H
#define QUELL_PLATFORM_TARN_HOST_WAIT_HISTORY_H

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "RealtimeSafe.h"

namespace tarn_host {

// Waits shorter than this are spun through, not napped: while this side naps the host may
// give its CPU away, and the simulator on the other CPU ran about 4% slower at period 128
// (quell, 2 CPUs) when the task napped through 60 of its 90 us waits. Longer waits would run
// out a spin and sleep on the semaphore all the same.
constexpr int64_t kNapFromWaitNs = 200'000;
// A nap shorter than this saves less than its system call costs; one longer than the maximum
// would outlast a wait that went wrong.
constexpr int64_t kMinNapNs = 10'000;
constexpr int64_t kMaxNapNs = 10'000'000;
// What a wait is taken to last before any has been measured: a spin then covers 200 us.
constexpr int64_t kFirstTypicalWaitNs = 100'000;
// What a nap's lateness is taken to be before any nap has been measured.
constexpr int64_t kFirstNapLatenessNs = 20'000;
constexpr int64_t kFirstNapLatenessSpreadNs = 5'000;

struct WaitHistory {
    std::atomic<int64_t> typicalWaitNs{kFirstTypicalWaitNs};
    std::atomic<int64_t> napLatenessNs{kFirstNapLatenessNs};
    std::atomic<int64_t> napLatenessSpreadNs{kFirstNapLatenessSpreadNs};

    int64_t typical() const noexcept TARN_NONBLOCKING {
        return typicalWaitNs.load(std::memory_order_relaxed);
    }

    // A wait that lasted `waited`: the estimate moves an eighth of the way to it, and up by at
    // most an eighth of itself (and 2 us), so that a wait stretched by a lost CPU does not
    // make the next naps overshoot, while a lasting change is followed within tens of waits.
    void waited(int64_t waited) noexcept TARN_NONBLOCKING {
        const int64_t typical = this->typical();
        const int64_t step = std::min((waited - typical) / 8, typical / 8 + 2'000);
        typicalWaitNs.store(std::max<int64_t>(0, typical + step), std::memory_order_relaxed);
    }

    // A nap that found its condition already met on waking: the wait is shorter than the
    // estimate, by how much unknown.
    void overslept() noexcept TARN_NONBLOCKING {
        typicalWaitNs.store(typical() - typical() / 8, std::memory_order_relaxed);
    }

    // How long to nap before spinning: for a long usual wait, that wait less a nap's lateness
    // with its spread.
    int64_t napFor() const noexcept TARN_NONBLOCKING {
        if (typical() < kNapFromWaitNs)
            return 0;
        const int64_t nap = typical() - napLatenessNs.load(std::memory_order_relaxed) -
                            3 * napLatenessSpreadNs.load(std::memory_order_relaxed);
        return nap >= kMinNapNs ? std::min(nap, kMaxNapNs) : 0;
    }

    // A nap that woke `late` nanoseconds after it was due.
    void napWokeLate(int64_t late) noexcept TARN_NONBLOCKING {
        const int64_t mean = napLatenessNs.load(std::memory_order_relaxed);
        const int64_t spread = napLatenessSpreadNs.load(std::memory_order_relaxed);
        napLatenessNs.store(mean + (late - mean) / 8, std::memory_order_relaxed);
        napLatenessSpreadNs.store(spread + (std::abs(late - mean) - spread) / 8,
                                  std::memory_order_relaxed);
    }

    void reset() noexcept {
        typicalWaitNs.store(kFirstTypicalWaitNs, std::memory_order_relaxed);
        napLatenessNs.store(kFirstNapLatenessNs, std::memory_order_relaxed);
        napLatenessSpreadNs.store(kFirstNapLatenessSpreadNs, std::memory_order_relaxed);
    }
};

} // namespace tarn_host

#endif
