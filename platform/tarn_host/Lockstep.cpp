// Lock-step hook between the board simulator and one real-time task (see tarn_host/lockstep.h).

#include "TaskInternal.h"

#include <tarn_host/WaitHistory.h>
#include <tarn_host/lockstep.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

namespace {

std::atomic<bool> gActive{false};
char gTaskName[64];
std::atomic<uint64_t> gSwitchGen{0};
std::atomic<uint64_t> gAckGen{0};
std::atomic<uint64_t> gLastSeenGen{0};
std::atomic<bool> gHalted{false};
std::atomic<bool> gTaskEnded{false};
std::atomic<bool> gClocked{false};

// How a waiter waits. Each side of the hand-over is usually a few to a few hundred
// microseconds from its next step, while a wake-up through the kernel costs tens (a futex
// wake-up or a timer, more in a virtual machine, whose idle CPUs wake slowly), twice per block.
// So a waiter learns how long its waits last and:
//   - where that is longer than a spin is worth (200 us), naps through the predictable part
//     (a timed sleep that nobody has to wake, so the other side pays no system call);
//   - spins for the rest, up to twice the usual wait (30 to 200 us);
//   - sleeps on the semaphore when the spin runs out (the other side lost its CPU, or this
//     wait is unusually long). A spin that runs out costs little, so spinning comes back at
//     once; only spins that keep running out pause it, for 1, 3, 7, ... 31 waits.
// No spinning or napping when the process has a single CPU, where the other side can run
// only while this one sleeps; the task never spins for switches that follow a clock (real
// time, live), which come a whole block apart.
constexpr int64_t kMinSpinNs = 30'000;
constexpr int64_t kMaxSpinNs = 200'000;
constexpr int kMaxPauseDoublings = 5;
bool gMaySpin = false;

void chooseSpinning() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    gMaySpin = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
}

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

// steady_clock is CLOCK_MONOTONIC, the clock a nap's due time is on. (Calling clock_gettime
// directly in the spin loop instead made the simulator about 3% slower at period 128 on the
// development machine's virtual CPUs.)
int64_t nowNs() noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

template <class Done> bool spinUntil(Done done, int64_t deadline) noexcept {
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        if (nowNs() >= deadline)
            return done();
    }
}

// A wake-up from one thread to another: the waiter naps, spins, then sleeps on the semaphore
// (see above). The poster posts only to a waiter that says it sleeps, so no stale counts pile
// up while waiters find their condition by spinning. `sleeping` and the conditions are
// sequentially consistent: the waiter's "sleeping, then look" and the poster's "change, then
// look" cannot both miss. Each signal has one waiter at a time: the audio task waits for
// switches, the simulator's core thread for acknowledgements.
struct Signal {
    std::atomic<bool> sleeping{false};
    tarn_host::WaitHistory history;          // the waiter's own
    std::atomic<int> waitsBeforeSpinning{0}; // the waiter's own
    std::atomic<int> failedSpinsInARow{0};   // the waiter's own
    std::atomic<int64_t> spunNanoseconds{0}; // the waiter's time spent spinning
    sem_t semaphore;

    void notify() noexcept {
        if (sleeping.exchange(false))
            sem_post(&semaphore);
    }

    // `spinning` is told when the spin starts and ends (spinning(true), spinning(false)).
    template <class Done, class SpinHook>
    void waitUntil(Done done, SpinHook spinning, bool spinAllowed = true) noexcept {
        if (!spinAllowed || !gMaySpin) {
            sleepUntil(done);
            return;
        }
        const int64_t start = nowNs();
        if (done()) {
            history.waited(0);
            return;
        }
        if (!pausing() && (nap(done, start) || spin(done, spinning, start)))
            return;
        sleepUntil(done);
        // Longer than it took (by the wake-up), so the next spin reaches a wait that grew.
        history.waited(nowNs() - start);
    }

    bool pausing() noexcept {
        const int pause = waitsBeforeSpinning.load(std::memory_order_relaxed);
        if (pause == 0)
            return false;
        waitsBeforeSpinning.store(pause - 1, std::memory_order_relaxed);
        return true;
    }

    // Returns whether the condition was met on waking (the wait is over).
    template <class Done> bool nap(Done done, int64_t start) noexcept {
        const int64_t length = history.napFor();
        if (length == 0)
            return false;
        const int64_t due = start + length;
        const timespec until{static_cast<time_t>(due / 1'000'000'000),
                             static_cast<long>(due % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        history.napWokeLate(nowNs() - due);
        if (!done())
            return false;
        history.overslept();
        return true;
    }

    template <class Done, class SpinHook>
    bool spin(Done done, SpinHook spinning, int64_t start) noexcept {
        spinning(true);
        const int64_t from = nowNs();
        const int64_t budget = std::clamp(2 * history.typical(), kMinSpinNs, kMaxSpinNs);
        const bool found = spinUntil(done, from + budget);
        const int64_t end = nowNs();
        spinning(false);
        spunNanoseconds.fetch_add(end - from, std::memory_order_relaxed);
        if (found) {
            failedSpinsInARow.store(0, std::memory_order_relaxed);
            history.waited(end - start);
        } else {
            const int failed = failedSpinsInARow.load(std::memory_order_relaxed);
            waitsBeforeSpinning.store((1 << failed) - 1, std::memory_order_relaxed);
            failedSpinsInARow.store(std::min(failed + 1, kMaxPauseDoublings),
                                    std::memory_order_relaxed);
        }
        return found;
    }

    template <class Done> void sleepUntil(Done done) noexcept {
        for (;;) {
            sleeping.store(true);
            if (done()) {
                sleeping.store(false);
                return;
            }
            while (sem_wait(&semaphore) != 0 && errno == EINTR) {
            }
            if (done())
                return;
        }
    }

    template <class Done> void waitUntil(Done done) noexcept {
        waitUntil(done, [](bool) {});
    }

    void reset() noexcept {
        sleeping.store(false);
        history.reset();
        waitsBeforeSpinning.store(0, std::memory_order_relaxed);
        failedSpinsInARow.store(0, std::memory_order_relaxed);
        spunNanoseconds.store(0, std::memory_order_relaxed);
        while (sem_trywait(&semaphore) == 0) {
        }
    }
};

Signal gSwitchSignal;
Signal gAckSignal;

// The audio task spins at normal scheduling: spinning under SCHED_FIFO would keep every
// normal thread off its CPU (the process's own main thread among them) for as long as the
// spin lasts. It computes its blocks, and sleeps when the spin runs out, at its own priority.
class NormalSchedulingWhileSpinning {
public:
    void operator()(bool spinning) noexcept {
        if (spinning) {
            if (pthread_getschedparam(pthread_self(), &policy_, &parameters_) != 0 ||
                policy_ == SCHED_OTHER)
                return;
            sched_param normal{};
            lowered_ = pthread_setschedparam(pthread_self(), SCHED_OTHER, &normal) == 0;
        } else if (lowered_) {
            pthread_setschedparam(pthread_self(), policy_, &parameters_);
            lowered_ = false;
        }
    }

private:
    int policy_ = SCHED_OTHER;
    sched_param parameters_{};
    bool lowered_ = false;
};

void initOnce() {
    static std::once_flag done;
    std::call_once(done, [] {
        sem_init(&gSwitchSignal.semaphore, 0, 0);
        sem_init(&gAckSignal.semaphore, 0, 0);
        chooseSpinning();
    });
}

bool isLockstepped(const tarn_task* task) noexcept {
    return gActive.load(std::memory_order_acquire) && strcmp(task->name, gTaskName) == 0;
}

} // namespace

namespace tarn_platform {

bool lockstepSleep(tarn_task* task) noexcept {
    if (!isLockstepped(task))
        return false;
    uint64_t lastSeen = gLastSeenGen.load(std::memory_order_relaxed);
    gAckGen.store(lastSeen);
    gAckSignal.notify();
    // A sleep of no time waits too (a block without analog frames polls every 0 ns): the
    // simulator is a thread of this process, which a task that never waited would starve on
    // a CPU it shares, where the board's PRU runs on its own core whatever the ARM does.
    gSwitchSignal.waitUntil(
        [lastSeen] { return !gActive.load() || gHalted.load() || gSwitchGen.load() > lastSeen; },
        NormalSchedulingWhileSpinning{}, !gClocked.load());
    gLastSeenGen.store(gSwitchGen.load(std::memory_order_acquire), std::memory_order_relaxed);
    return true;
}

void lockstepTaskEnded(tarn_task* task) {
    if (!isLockstepped(task))
        return;
    gTaskEnded.store(true);
    gAckSignal.notify();
}

} // namespace tarn_platform

extern "C" void tarn_lockstep_begin(const char* taskName) {
    initOnce();
    gActive.store(false, std::memory_order_release);
    snprintf(gTaskName, sizeof gTaskName, "%s", taskName ? taskName : "");
    gSwitchGen.store(0);
    gAckGen.store(0);
    gLastSeenGen.store(0);
    gHalted.store(false);
    gTaskEnded.store(false);
    gClocked.store(false);
    gSwitchSignal.reset();
    gAckSignal.reset();
    gActive.store(true, std::memory_order_release);
}

extern "C" void tarn_lockstep_clocked(void) {
    gClocked.store(true);
}

extern "C" void tarn_lockstep_switch(uint64_t generation) {
    gSwitchGen.store(generation);
    gSwitchSignal.notify();
}

extern "C" int tarn_lockstep_await_ack(uint64_t generation) {
    bool acknowledged = true;
    gAckSignal.waitUntil([&] {
        if (gAckGen.load() >= generation)
            return true;
        if (!gActive.load() || gTaskEnded.load()) {
            acknowledged = false;
            return true;
        }
        return false;
    });
    return acknowledged ? 1 : 0;
}

extern "C" void tarn_lockstep_halt(void) {
    gHalted.store(true);
    gSwitchSignal.notify();
}

extern "C" void tarn_lockstep_end(void) {
    gActive.store(false);
    gSwitchSignal.notify();
    gAckSignal.notify();
}

extern "C" uint64_t tarn_lockstep_ack_generation(void) {
    return gAckGen.load(std::memory_order_acquire);
}

extern "C" uint64_t tarn_lockstep_seen_generation(void) {
    return gLastSeenGen.load(std::memory_order_acquire);
}

extern "C" double tarn_lockstep_task_spin_seconds(void) {
    return double(gSwitchSignal.spunNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
}
