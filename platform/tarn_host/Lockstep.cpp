// Lock-step hook between the board simulator and one real-time task (see tarn_host/lockstep.h).

#include "TaskInternal.h"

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

namespace {

std::atomic<bool> gActive{false};
char gTaskName[64];
std::atomic<uint64_t> gSwitchGen{0};
std::atomic<uint64_t> gAckGen{0};
std::atomic<uint64_t> gLastSeenGen{0};
std::atomic<bool> gHalted{false};
std::atomic<bool> gTaskEnded{false};
std::atomic<bool> gClocked{false};

// How long a waiter spins before it sleeps. Each side of the hand-over is usually a few tens
// of microseconds from its next step, while a futex wake-up costs about as much (more in a
// virtual machine, whose idle CPUs wake slowly), twice per block. No spinning when the process
// has a single CPU, where the other side cannot run meanwhile, and none for a while after a
// spin that ran out: the other side may be waiting for this CPU, or its step is longer than a
// spin is worth (a long period). The pause doubles with each spin in a row that runs out, from
// 32 waits to 1024. The task never spins for switches that follow a clock (real time, live).
constexpr auto kSpinBudget = std::chrono::microseconds(200);
constexpr int kSleepingWaitsAfterFailedSpin = 32;
constexpr int kMaxPauseDoublings = 5;
std::chrono::nanoseconds gSpinBudget{0};

void chooseSpinBudget() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const bool enough = sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) >= 2;
    gSpinBudget = enough ? std::chrono::nanoseconds(kSpinBudget) : std::chrono::nanoseconds(0);
}

void relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__arm__) || defined(__aarch64__)
    asm volatile("yield");
#endif
}

template <class Done> bool spinUntil(Done done) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + gSpinBudget;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done())
                return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
    }
}

// A wake-up from one thread to another: the waiter spins for a while, then sleeps on the
// semaphore. The poster posts only to a waiter that says it sleeps, so no stale counts pile up
// while waiters find their condition by spinning. `sleeping` and the conditions are
// sequentially consistent: the waiter's "sleeping, then look" and the poster's "change, then
// look" cannot both miss. Each signal has one waiter at a time: the audio task waits for
// switches, the simulator's core thread for acknowledgements.
struct Signal {
    std::atomic<bool> sleeping{false};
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
        if (spinAllowed && maySpin() && spin(done, spinning))
            return;
        sleepUntil(done);
    }

    bool maySpin() noexcept {
        if (gSpinBudget.count() == 0)
            return false;
        const int pause = waitsBeforeSpinning.load(std::memory_order_relaxed);
        if (pause == 0)
            return true;
        waitsBeforeSpinning.store(pause - 1, std::memory_order_relaxed);
        return false;
    }

    template <class Done, class SpinHook> bool spin(Done done, SpinHook spinning) noexcept {
        spinning(true);
        const auto start = std::chrono::steady_clock::now();
        const bool found = spinUntil(done);
        const std::chrono::nanoseconds spun = std::chrono::steady_clock::now() - start;
        spinning(false);
        spunNanoseconds.fetch_add(spun.count(), std::memory_order_relaxed);
        const int failed = failedSpinsInARow.load(std::memory_order_relaxed);
        if (found) {
            failedSpinsInARow.store(0, std::memory_order_relaxed);
        } else {
            waitsBeforeSpinning.store(kSleepingWaitsAfterFailedSpin << failed,
                                      std::memory_order_relaxed);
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
        chooseSpinBudget();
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
