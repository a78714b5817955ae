// Auxiliary tasks: creation, scheduling, the task body and the lifecycle's passes.

#include "AuxiliaryTask.h"

#include "Tarn.h"

#include <rtdk.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// Keeps a registry of real-time tasks that each wait suspended until they are scheduled. Creation
// allocates a record, gives it one of two callback kinds and appends it to the list; the record's
// address serves as the handle. Starting launches the thread, and scheduling resumes it for a pass
// of the callback. At shutdown the stop flag must be set first, then the stop pass joins the
// threads, and only then may the delete pass free their records.
constexpr int kDefaultStackSize = 0;
// T_JOINABLE is what lets Tarn_stopAllAuxiliaryTasks wait for the thread with rt_task_join; T_FPU
// lets callbacks use floating point.
constexpr int kAuxiliaryTaskMode = T_FPU | T_JOINABLE;

std::atomic<unsigned> registryGeneration{0};

InternalAuxiliaryTask* internal(AuxiliaryTask task) TARN_NONBLOCKING {
    return static_cast<InternalAuxiliaryTask*>(task);
}

// Creates the real-time task and the record. `detail` says whether the creation message
// carries the system's text for the error.
InternalAuxiliaryTask* createTask(int priority, const char* name, bool detail) {
    // malloc runs no constructors, so a field holds garbage until assigned. This function leaves
    // takesArgument to the Tarn_createAuxiliaryTask overloads and scheduleEachBlock to
    // registerTask.
    auto* task = static_cast<InternalAuxiliaryTask*>(std::malloc(sizeof(InternalAuxiliaryTask)));
    if (!task)
        return nullptr;
    int result =
        rt_task_create(&task->rtTask, name, kDefaultStackSize, priority, kAuxiliaryTaskMode);
    if (result != 0) {
        std::printf("Error: unable to create auxiliary task %s", name);
        if (detail)
            std::printf(" : %s", std::strerror(-result));
        std::printf("\n");
        std::free(task);
        return nullptr;
    }
    task->argCallback = nullptr;
    task->plainCallback = nullptr;
    // The record owns this copy, so the caller's name may go away; Tarn_deleteAllAuxiliaryTasks
    // frees it.
    task->taskName = strdup(name);
    task->taskPriority = priority;
    task->isStarted = false;
    task->callbackArgument = nullptr;
    return task;
}

AuxiliaryTask registerTask(InternalAuxiliaryTask* task, bool scheduleEachBlock) {
    task->scheduleEachBlock = scheduleEachBlock;
    getAuxTasks().push_back(task);
    return task;
}
} // namespace

namespace {
// Constant-initialised (no guard on first use), so the audio task can walk it.
std::vector<InternalAuxiliaryTask*> auxTasks;
} // namespace

std::vector<InternalAuxiliaryTask*>& getAuxTasks() TARN_NONBLOCKING {
    return auxTasks;
}

AuxiliaryTask Tarn_createAuxiliaryTask(void (*callback)(void*), int priority, const char* name,
                                       void* argument, bool scheduleEachBlock) {
    InternalAuxiliaryTask* task = createTask(priority, name, true);
    if (!task)
        return nullptr;
    task->argCallback = callback;
    task->takesArgument = true;
    task->callbackArgument = argument;
    return registerTask(task, scheduleEachBlock);
}

AuxiliaryTask Tarn_createAuxiliaryTask(void (*callback)(), int priority, const char* name,
                                       bool scheduleEachBlock) {
    InternalAuxiliaryTask* task = createTask(priority, name, false);
    if (!task)
        return nullptr;
    task->plainCallback = callback;
    task->takesArgument = false;
    return registerTask(task, scheduleEachBlock);
}

// The audio task may schedule (and so start) a task while the main thread starts them all
// (Tarn_startAudio starts the audio task first): the flag is claimed atomically, so the task
// is started once.
int Tarn_startAuxiliaryTask(AuxiliaryTask handle) {
    InternalAuxiliaryTask* task = internal(handle);
    std::atomic_ref<bool> started(task->isStarted);
    // exchange returns the old value: the first caller gets false and starts the thread, a later
    // one gets true and reports success at once.
    if (started.exchange(true, std::memory_order_acq_rel))
        return 0;
    int result = rt_task_start(&task->rtTask, auxiliaryTaskLoop, task);
    if (result != 0) {
        // Gives the claim back, so that a later start or schedule can try again.
        started.store(false, std::memory_order_release);
        std::fprintf(stderr, "Error: unable to start Xenomai task %s: %s\n", task->taskName,
                     std::strerror(-result));
        return -1;
    }
    return 0;
}

void Tarn_scheduleAuxiliaryTask(AuxiliaryTask handle) {
    InternalAuxiliaryTask* task = internal(handle);
    if (!std::atomic_ref<bool>(task->isStarted).load(std::memory_order_acquire)) {
        // A first schedule starts the task's thread (see the header).
        TARN_UNCHECKED_BEGIN
        Tarn_startAuxiliaryTask(task);
        TARN_UNCHECKED_END
    }
    rt_task_resume(&task->rtTask);
}

void Tarn_autoScheduleAuxiliaryTasks() {
    for (InternalAuxiliaryTask* task : getAuxTasks()) {
        if (task->scheduleEachBlock)
            Tarn_scheduleAuxiliaryTask(task);
    }
}

void auxiliaryTaskLoop(void* handle) {
    InternalAuxiliaryTask* task = internal(handle);
    // Starting alone must not run the callback: the thread parks here until the first
    // rt_task_resume.
    rt_task_suspend(nullptr);
    while (!Tarn_shouldStop()) {
        if (task->takesArgument)
            task->argCallback(task->callbackArgument);
        else
            task->plainCallback();
        if (Tarn_shouldStop())
            break;
        rt_task_suspend(nullptr);
    }
    if (gRTAudioVerbose == 1)
        rt_printf("auxiliary task %s ended\n", task->taskName);
}

// Tasks already started count as successes. The first failure ends the pass, leaving earlier tasks
// running and later ones untouched.
int Tarn_startAllAuxiliaryTasks() {
    for (InternalAuxiliaryTask* task : getAuxTasks()) {
        if (Tarn_startAuxiliaryTask(task) != 0)
            return -1;
    }
    return 0;
}

void Tarn_stopAllAuxiliaryTasks() {
    for (InternalAuxiliaryTask* task : getAuxTasks()) {
        // Wakes a suspended task so that its loop can see the stop flag. Without the flag set it
        // would run its callback and suspend again, and the join would keep waiting.
        rt_task_resume(&task->rtTask);
        rt_task_join(&task->rtTask);
    }
}

void Tarn_deleteAllAuxiliaryTasks() {
    std::vector<InternalAuxiliaryTask*>& tasks = getAuxTasks();
    for (InternalAuxiliaryTask* task : tasks) {
        rt_task_delete(&task->rtTask);
        std::free(task->taskName);
        std::free(task);
    }
    tasks.clear();
    // Every handle given out before this point is now dangling. A changed generation number tells
    // holders so.
    registryGeneration.fetch_add(1, std::memory_order_release);
}

unsigned Tarn_auxiliaryTaskGeneration() {
    return registryGeneration.load(std::memory_order_acquire);
}
