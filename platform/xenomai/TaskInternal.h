// The task record behind an RT_TASK descriptor, shared by the task calls and the lock-step hook.
#ifndef QUELL_PLATFORM_XENOMAI_TASK_INTERNAL_H
#define QUELL_PLATFORM_XENOMAI_TASK_INTERNAL_H

#include <native/task.h>

#include <atomic>
#include <pthread.h>
#include <semaphore.h>

// Run states. A task is Dormant until it is started, Fresh from its start to its first wait; a
// resume that meets it Fresh is kept (ResumedEarly) for its first suspension. A join that finds
// it started and not suspended marks it ReleasedByJoin: its next suspension returns at once,
// even if a sleep comes first.
enum class RunState { Dormant, Fresh, Running, Suspended, ResumedEarly, ReleasedByJoin };

struct tarn_task {
    char name[64];
    int priority;
    int mode;
    size_t stackSize;
    RT_TASK self;
    int registryFd;

    void (*entry)(void*);
    void* cookie;
    // Every task thread is detached, so that one that ends is reaped by the system whether
    // or not anybody joins it; a join waits for `ended` instead, posted as the entry returns.
    pthread_t thread;
    bool started;
    bool joined;
    sem_t ended;

    std::atomic<RunState> runState{RunState::Dormant};
    std::atomic<bool> suspendRequested{false};
    sem_t wake;

    // The descriptor and the thread each hold one; the last to let go frees the record.
    std::atomic<int> references{1};
};

namespace tarn_platform {

// The calling thread's task, or null.
tarn_task* currentTask() noexcept;

// Lock-step hook: true when the lock-step mode handled a sleep of `task` (of any length).
bool lockstepSleep(tarn_task* task) noexcept;

// Lock-step hook: `task`'s entry has returned.
void lockstepTaskEnded(tarn_task* task);

} // namespace tarn_platform

#endif
