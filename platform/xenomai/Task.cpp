// Real-time tasks on POSIX threads, with the native interface's suspend and resume semantics.

#include "TaskInternal.h"
#include "tarn_host/RegistryLock.h"

#include <native/timer.h>
#include <tarn_host/task.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Any bit outside this mask makes rt_task_create return -EINVAL.
constexpr int kKnownModeFlags = T_FPU | T_JOINABLE;
// One millisecond between two looks of rt_task_bind, as neither the name list nor the registry
// signals a new task to it.
constexpr RTIME kBindPollNs = 1000000;

// Set by runTask on the task's own thread and null on other threads, which is how the calls below
// recognise their caller.
thread_local tarn_task* tCurrentTask = nullptr;

// Named tasks of this process (the registry files answer for other processes).
std::mutex gNamesLock;
// The vector is allocated once and not freed, so detached task threads can still use it while
// static objects are destroyed at process exit.
std::vector<tarn_task*>& namedTasks() {
    static std::vector<tarn_task*>* tasks = new std::vector<tarn_task*>;
    return *tasks;
}

// The caller holds gNamesLock, also while it acts on the result.
tarn_task* findNamedLocked(const char* name) {
    for (tarn_task* task : namedTasks()) {
        if (strcmp(task->name, name) == 0)
            return task;
    }
    return nullptr;
}

void unregisterName(tarn_task* task) {
    if (task->name[0] == '\0')
        return;
    // The list entry and the registry descriptor go under one lock, so rt_task_create, which
    // checks and registers under the same lock, cannot meet a name that is half removed.
    std::lock_guard<std::mutex> hold(gNamesLock);
    auto& tasks = namedTasks();
    tasks.erase(std::remove(tasks.begin(), tasks.end(), task), tasks.end());
    if (task->registryFd >= 0)
        close(task->registryFd);
    task->registryFd = -1;
}

void release(tarn_task* task) {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference and nobody else can reach the record.
    if (task->references.fetch_sub(1) == 1) {
        sem_destroy(&task->wake);
        sem_destroy(&task->ended);
        delete task;
    }
}

// A signal can interrupt sem_wait without a post, so only EINTR repeats the wait.
void waitFor(sem_t* semaphore) noexcept {
    while (sem_wait(semaphore) != 0 && errno == EINTR) {
    }
}

void warnNoRealtimeSchedulingOnce() {
    static std::once_flag warned;
    std::call_once(warned, [] {
        fprintf(stderr, "Real-time scheduling (SCHED_FIFO) is not permitted here: tasks run with "
                        "normal scheduling\n");
    });
}

void* runTask(void* argument) {
    tarn_task* task = static_cast<tarn_task*>(argument);
    tCurrentTask = task;
    task->entry(task->cookie);
    // The hook runs before the post, so a joiner that wakes finds it already done. The release
    // comes last because it may free the record.
    tarn_platform::lockstepTaskEnded(task);
    sem_post(&task->ended);
    tCurrentTask = nullptr;
    release(task);
    return nullptr;
}

int createThread(tarn_task* task) {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // A size of 0 keeps the library's default. A smaller size than PTHREAD_STACK_MIN is raised to
    // it, since pthread_attr_setstacksize would refuse it.
    if (task->stackSize)
        pthread_attr_setstacksize(&attributes,
                                  std::max<size_t>(task->stackSize, PTHREAD_STACK_MIN));
    if (task->priority > 0) {
        sched_param parameters{};
        parameters.sched_priority = task->priority;
        // Without explicit scheduling, the policy and priority set below would be ignored and the
        // creator's used.
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
        pthread_attr_setschedparam(&attributes, &parameters);
    }
    int result = pthread_create(&task->thread, &attributes, runTask, task);
    // pthread_create returns the error number itself and leaves errno alone. Only a refused
    // permission is retried; another failure goes back to rt_task_start.
    if (result == EPERM && task->priority > 0) {
        warnNoRealtimeSchedulingOnce();
        // With inheritance on, the SCHED_FIFO settings still in the attributes have no effect and
        // the thread takes its creator's scheduling.
        pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
        result = pthread_create(&task->thread, &attributes, runTask, task);
    }
    pthread_attr_destroy(&attributes);
    return result;
}

// The caller waits here until a resume finds it suspended.
void suspendSelf(tarn_task* task) noexcept {
    // A failed exchange reloads `state`, so each round decides again on the value that a resume or
    // join has just written.
    RunState state = task->runState.load();
    for (;;) {
        // The kept resume or the join's release is used up here: the state goes back to Running
        // without a wait, and the next suspension blocks again.
        if (state == RunState::ResumedEarly || state == RunState::ReleasedByJoin) {
            if (task->runState.compare_exchange_weak(state, RunState::Running))
                return;
        } else if (task->runState.compare_exchange_weak(state, RunState::Suspended)) {
            break;
        }
    }
    // Whoever moves the state from Suspended to Running posts `wake` once, so posts and waits pair
    // up. A post that arrives before this wait is held in the semaphore's count.
    waitFor(&task->wake);
}

bool validTask(const RT_TASK* descriptor) {
    return descriptor && descriptor->task;
}

// Ends the Fresh state: from the first wait on, only a resume that finds the task suspended
// counts.
void leaveFresh(tarn_task* task) noexcept {
    // ResumedEarly also becomes Running, so a resume kept before a first sleep does not cancel a
    // later suspension. ReleasedByJoin is left alone and outlasts sleeps.
    RunState state = task->runState.load();
    while ((state == RunState::Fresh || state == RunState::ResumedEarly) &&
           !task->runState.compare_exchange_weak(state, RunState::Running)) {
    }
}

// A joiner waits for the task's end, so a suspension that nothing else ends would make it wait
// for ever: the join ends the task's current suspension, or else its next one. This closes the
// window of "set the stop flag, resume, join" where the task has read the flag just before it
// was set and has not suspended yet when the resume arrives.
void releaseForJoin(tarn_task* task) noexcept {
    RunState state = task->runState.load();
    for (;;) {
        RunState next;
        if (state == RunState::Suspended)
            next = RunState::Running;
        else if (state == RunState::Dormant || state == RunState::ReleasedByJoin)
            return;
        else
            next = RunState::ReleasedByJoin;
        // When the exchange fails, `state` is fresh and `next` is chosen again: a task that went
        // from Running to Suspended meanwhile is woken rather than marked.
        if (task->runState.compare_exchange_weak(state, next)) {
            // A post for a task that is not suspended would stay in the semaphore and let a later
            // suspension through.
            if (state == RunState::Suspended)
                sem_post(&task->wake);
            return;
        }
    }
}

} // namespace

namespace tarn_platform {
tarn_task* currentTask() noexcept {
    return tCurrentTask;
}
} // namespace tarn_platform

extern "C" int rt_task_create(RT_TASK* descriptor, const char* name, int stksize, int prio,
                              int mode) {
    if (!descriptor || prio < T_LOPRIO || prio > T_HIPRIO || stksize < 0 ||
        (mode & ~kKnownModeFlags) != 0)
        return -EINVAL;
    tarn_task* task = new (std::nothrow) tarn_task;
    if (!task)
        return -ENOMEM;
    // The copy holds at most 63 characters and a terminator; the duplicate check below compares
    // this shortened form. A null name becomes empty, which means unregistered.
    snprintf(task->name, sizeof task->name, "%s", name ? name : "");
    task->priority = prio;
    task->mode = mode;
    task->stackSize = static_cast<size_t>(stksize);
    task->self = RT_TASK{task, 0};
    task->registryFd = -1;
    task->entry = nullptr;
    task->cookie = nullptr;
    task->started = false;
    task->joined = false;
    // Both semaphores must exist before the name checks, because release destroys them on the
    // failure paths.
    sem_init(&task->wake, 0, 0);
    sem_init(&task->ended, 0, 0);
    if (task->name[0] != '\0') {
        // The lock spans the search, the registry hold and the insertion, so two creators of the
        // same name cannot both succeed.
        std::lock_guard<std::mutex> hold(gNamesLock);
        if (findNamedLocked(task->name)) {
            release(task);
            return -EEXIST;
        }
        int fd = tarn_platform::registryHold(task->name);
        if (fd < 0) {
            release(task);
            return fd;
        }
        task->registryFd = fd;
        namedTasks().push_back(task);
    }
    *descriptor = RT_TASK{task, 0};
    return 0;
}

extern "C" int rt_task_start(RT_TASK* descriptor, void (*entry)(void*), void* cookie) {
    if (!validTask(descriptor) || !entry)
        return -EINVAL;
    tarn_task* task = descriptor->task;
    // `started` is not reset when the task ends, so a record runs at most once.
    if (task->started)
        return -EBUSY;
    task->entry = entry;
    task->cookie = cookie;
    // The thread's reference is taken before the thread exists, since a short task may reach its
    // release before pthread_create returns here.
    task->references.fetch_add(1);
    // Fresh must be stored before the thread starts: a later store could overwrite a state the
    // task had already set, such as Suspended.
    task->runState.store(RunState::Fresh);
    int result = createThread(task);
    if (result != 0) {
        // No thread runs, so its reference is taken back and the task can be started again.
        task->runState.store(RunState::Dormant);
        task->references.fetch_sub(1);
        return -result;
    }
    task->started = true;
    return 0;
}

extern "C" int rt_task_suspend(RT_TASK* descriptor) {
    tarn_task* self = tCurrentTask;
    // A thread that is not a task has a null `self`, so it gets -EPERM for a null descriptor.
    if (!descriptor || descriptor->task == self) {
        if (!self)
            return -EPERM;
        suspendSelf(self);
        return 0;
    }
    if (!validTask(descriptor))
        return -EINVAL;
    // Only a request: the target acts on it at the end of its next rt_task_sleep, and a resume
    // before then withdraws it.
    descriptor->task->suspendRequested.store(true);
    return 0;
}

extern "C" int rt_task_resume(RT_TASK* descriptor) TARN_NONBLOCKING {
    if (!validTask(descriptor))
        return -EINVAL;
    tarn_task* task = descriptor->task;
    task->suspendRequested.store(false);
    RunState state = task->runState.load();
    for (;;) {
        // Of several resumes that meet one suspension, one wins the exchange and posts. The others
        // find Running and return 0, so resumes do not add up.
        if (state == RunState::Suspended) {
            if (task->runState.compare_exchange_weak(state, RunState::Running)) {
                // The wake-up itself (see the declaration).
                TARN_UNCHECKED_BEGIN
                sem_post(&task->wake);
                TARN_UNCHECKED_END
                return 0;
            }
        } else if (state == RunState::Fresh) {
            if (task->runState.compare_exchange_weak(state, RunState::ResumedEarly))
                return 0;
        } else {
            return 0;
        }
    }
}

extern "C" int rt_task_join(RT_TASK* descriptor) {
    if (!validTask(descriptor))
        return -EINVAL;
    tarn_task* task = descriptor->task;
    // `ended` is posted once per task, so a second join would wait for ever; `joined` turns it
    // away.
    if (!(task->mode & T_JOINABLE) || !task->started || task->joined)
        return -EINVAL;
    if (task == tCurrentTask)
        return -EDEADLK;
    // The release must come before the wait, or a suspended task would never reach its end.
    releaseForJoin(task);
    waitFor(&task->ended);
    task->joined = true;
    return 0;
}

extern "C" int rt_task_delete(RT_TASK* descriptor) {
    if (!descriptor)
        descriptor = rt_task_self();
    if (!validTask(descriptor))
        return -EINVAL;
    tarn_task* task = descriptor->task;
    // With a null argument this is the record's own `self` field, so it is cleared while the
    // record certainly still exists.
    descriptor->task = nullptr;
    // The name leaves the list before a reference is dropped, so a search cannot find a freed
    // record.
    unregisterName(task);
    if (task == tCurrentTask) {
        // The thread ends here, so both its reference and the descriptor's are dropped.
        tarn_platform::lockstepTaskEnded(task);
        // pthread_exit skips the rest of runTask, so its closing steps are repeated here in the
        // same order.
        sem_post(&task->ended);
        tCurrentTask = nullptr;
        release(task);
        release(task);
        pthread_exit(nullptr);
    }
    // A task that has not ended yet is left to end by itself and free its record then.
    release(task);
    return 0;
}

// Blocks by design (see the declaration).
TARN_UNCHECKED_BEGIN
extern "C" int rt_task_sleep(RTIME delay) TARN_NONBLOCKING {
    tarn_task* task = tCurrentTask;
    if (task) {
        // Even a delay of 0 counts as the first wait.
        leaveFresh(task);
        if (tarn_platform::lockstepSleep(task))
            delay = 0;
    }
    if (delay > 0) {
        // A delay of 2500000000 gives 2 s and 500000000 ns, which keeps tv_nsec below one second.
        timespec remaining{static_cast<time_t>(delay / 1000000000ULL),
                           static_cast<long>(delay % 1000000000ULL)};
        // clock_nanosleep returns the error directly and writes the unslept time back, so an
        // interrupted sleep goes on with the rest instead of starting over.
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &remaining, &remaining) == EINTR) {
        }
    }
    // The exchange reads and clears the request in one step, so one request causes one suspension.
    if (task && task->suspendRequested.exchange(false))
        suspendSelf(task);
    return 0;
}
TARN_UNCHECKED_END

extern "C" int rt_task_bind(RT_TASK* descriptor, const char* name, RTIME timeout) {
    if (!descriptor || !name || name[0] == '\0')
        return -EINVAL;
    // For TM_INFINITE and TM_NONBLOCK this sum has no meaning and is not used; both are handled
    // before the deadline is read.
    RTIME deadline = rt_timer_read() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(gNamesLock);
            if (tarn_task* task = findNamedLocked(name)) {
                *descriptor = RT_TASK{task, 0};
                return 0;
            }
        }
        // The null task with `remote` set makes calls that need a local task, such as resume or
        // join, return -EINVAL.
        if (tarn_platform::registryHeldElsewhere(name)) {
            *descriptor = RT_TASK{nullptr, 1};
            return 0;
        }
        if (timeout == TM_NONBLOCK)
            return -EWOULDBLOCK;
        RTIME now = rt_timer_read();
        if (timeout != TM_INFINITE && now >= deadline)
            return -ETIMEDOUT;
        // The check above ensures now < deadline, so the unsigned difference cannot wrap. With
        // 400000 ns left the pause is 400000, otherwise at most 1000000, which fits tv_nsec.
        RTIME wait = timeout == TM_INFINITE ? kBindPollNs : std::min(kBindPollNs, deadline - now);
        timespec pause{0, static_cast<long>(wait)};
        nanosleep(&pause, nullptr);
    }
}

extern "C" int rt_task_unbind(RT_TASK* descriptor) {
    if (!descriptor)
        return -EINVAL;
    *descriptor = RT_TASK{nullptr, 0};
    return 0;
}

extern "C" RT_TASK* rt_task_self(void) {
    // The pointer leads into the task's record, so it is valid only as long as the record is.
    return tCurrentTask ? &tCurrentTask->self : nullptr;
}

// Seconds are widened to RTIME before the multiplication: 3 s and 250 ns give 3000000250.
extern "C" RTIME rt_timer_read(void) TARN_NONBLOCKING {
    timespec now;
    // See the declaration.
    TARN_UNCHECKED_BEGIN
    clock_gettime(CLOCK_MONOTONIC, &now);
    TARN_UNCHECKED_END
    return static_cast<RTIME>(now.tv_sec) * 1000000000ULL + static_cast<RTIME>(now.tv_nsec);
}

// A snapshot that may be outdated on return. It can be true slightly before the thread blocks, as
// suspendSelf sets the state before it waits.
extern "C" int tarn_host_task_suspended(const RT_TASK* descriptor) {
    return validTask(descriptor) && descriptor->task->runState.load() == RunState::Suspended;
}
