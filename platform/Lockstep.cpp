// Lock-step hook between the board simulator and one real-time task (see tarn_host/lockstep.h).

#include "TaskInternal.h"

#include <tarn_host/lockstep.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <semaphore.h>

namespace {

// The two sides trade generation numbers: tarn_lockstep_switch publishes one in gSwitchGen, the
// task picks it up in gLastSeenGen as its sleep ends, and its next sleep copies that into gAckGen.
// After switch(1) the task works with 1 seen, and its next sleep lets await_ack(1) return 1.
std::atomic<bool> gActive{false};
char gTaskName[64];
std::atomic<uint64_t> gSwitchGen{0};
std::atomic<uint64_t> gAckGen{0};
std::atomic<uint64_t> gLastSeenGen{0};
std::atomic<bool> gHalted{false};
std::atomic<bool> gTaskEnded{false};

// Counting wake-ups: a waiter re-checks its condition after each one, so a stale count only
// costs a spurious pass.
sem_t gSwitchSignal;
sem_t gAckSignal;

void initSignalsOnce() {
    static std::once_flag done;
    std::call_once(done, [] {
        sem_init(&gSwitchSignal, 0, 0);
        sem_init(&gAckSignal, 0, 0);
    });
}

void drain(sem_t* signal) {
    while (sem_trywait(signal) == 0) {
    }
}

void waitFor(sem_t* signal) noexcept {
    while (sem_wait(signal) != 0 && errno == EINTR) {
    }
}

bool isLockstepped(const tarn_task* task) noexcept {
    return gActive.load(std::memory_order_acquire) && strcmp(task->name, gTaskName) == 0;
}

} // namespace

namespace tarn_platform {

bool lockstepSleep(tarn_task* task, RTIME delay) noexcept {
    if (!isLockstepped(task))
        return false;
    uint64_t lastSeen = gLastSeenGen.load(std::memory_order_relaxed);
    // Acknowledged on entry, with release, so what the task wrote for that generation is visible
    // to whoever reads the ack with acquire.
    gAckGen.store(lastSeen, std::memory_order_release);
    sem_post(&gAckSignal);
    // A sleep of no time does not wait in either mode (the block loop's exit without analog).
    while (delay > 0 && gActive.load(std::memory_order_acquire) &&
           !gHalted.load(std::memory_order_acquire) &&
           gSwitchGen.load(std::memory_order_acquire) <= lastSeen)
        waitFor(&gSwitchSignal);
    // Takes the newest number: after switch(1) and switch(2) in a row the task can ack 2 next,
    // which satisfies waits for 1 as well.
    gLastSeenGen.store(gSwitchGen.load(std::memory_order_acquire), std::memory_order_relaxed);
    return true;
}

void lockstepTaskEnded(tarn_task* task) {
    if (!isLockstepped(task))
        return;
    gTaskEnded.store(true, std::memory_order_release);
    sem_post(&gAckSignal);
}

} // namespace tarn_platform

extern "C" void tarn_lockstep_begin(const char* taskName) {
    initSignalsOnce();
    gActive.store(false, std::memory_order_release);
    snprintf(gTaskName, sizeof gTaskName, "%s", taskName ? taskName : "");
    gSwitchGen.store(0);
    gAckGen.store(0);
    gLastSeenGen.store(0);
    gHalted.store(false);
    gTaskEnded.store(false);
    drain(&gSwitchSignal);
    drain(&gAckSignal);
    // Turned on last, with release, so a task that sees the flag also sees the new name and zeroed
    // counters.
    gActive.store(true, std::memory_order_release);
}

extern "C" void tarn_lockstep_switch(uint64_t generation) {
    gSwitchGen.store(generation, std::memory_order_release);
    sem_post(&gSwitchSignal);
}

extern "C" int tarn_lockstep_await_ack(uint64_t generation) {
    while (gAckGen.load(std::memory_order_acquire) < generation) {
        // Tested after the ack, so a generation acknowledged before the task ended still counts as
        // 1.
        if (!gActive.load(std::memory_order_acquire) || gTaskEnded.load(std::memory_order_acquire))
            return 0;
        waitFor(&gAckSignal);
    }
    return 1;
}

extern "C" void tarn_lockstep_halt(void) {
    // Stays set until the next begin, so later sleeps do not wait either.
    gHalted.store(true, std::memory_order_release);
    sem_post(&gSwitchSignal);
}

extern "C" void tarn_lockstep_end(void) {
    // Cleared before both posts, so a waiter woken on either side finds it off and leaves.
    gActive.store(false, std::memory_order_release);
    sem_post(&gSwitchSignal);
    sem_post(&gAckSignal);
}

extern "C" uint64_t tarn_lockstep_ack_generation(void) {
    return gAckGen.load(std::memory_order_acquire);
}
