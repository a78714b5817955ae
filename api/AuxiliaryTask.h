/* Auxiliary tasks: lower-priority real-time tasks that run one callback per schedule.
 *
 * Modules keep work that may block (network, files, MIDI devices) out of the audio task by
 * creating an auxiliary task once, before audio starts, and scheduling it whenever there
 * is work, or asking for it to run after every audio block. Each task sleeps suspended and
 * runs its callback once for every resume that finds it waiting. The audio lifecycle
 * starts all registered tasks with audio, resumes and joins them after setting the stop
 * flag, and deletes them at clean-up.
 */
#ifndef QUELL_API_AUXILIARY_TASK_H
#define QUELL_API_AUXILIARY_TASK_H

#include "RealtimeSafe.h"

#include <native/task.h>

#include <vector>

/* Opaque handle given to modules: a pointer to an InternalAuxiliaryTask. */
typedef void* AuxiliaryTask;

struct InternalAuxiliaryTask {
    RT_TASK rtTask;
    void (*argCallback)(void*);
    void (*plainCallback)();
    char* taskName;
    int taskPriority;
    bool isStarted;
    bool takesArgument;
    void* callbackArgument;
    bool scheduleEachBlock;
};

/* Main thread, before audio starts: creates (does not start) a task that calls
 * callback(argument) once per schedule. Returns null, with a message on standard output,
 * when the real-time task cannot be created. `name` must not be null. */
AuxiliaryTask Tarn_createAuxiliaryTask(void (*callback)(void*), int priority, const char* name,
                                       void* argument, bool scheduleEachBlock);
/* As above for a callback without argument. */
AuxiliaryTask Tarn_createAuxiliaryTask(void (*callback)(), int priority, const char* name,
                                       bool scheduleEachBlock);

/* Any task: starts the task if it has not been started, then resumes it. Returns nothing.
 * Only the resume is real-time safe: the start creates a thread, so tasks are started
 * before audio runs (or with Tarn_startAuxiliaryTask) and the audio task only resumes. */
void Tarn_scheduleAuxiliaryTask(AuxiliaryTask task) TARN_NONBLOCKING;

/* Main thread (or a late first schedule): starts the task's real-time task. Returns 0 when
 * started now or earlier, -1 (message on standard error) on failure. May block. */
int Tarn_startAuxiliaryTask(AuxiliaryTask task);

/* Audio task, after every block: schedules every task created with scheduleEachBlock. */
void Tarn_autoScheduleAuxiliaryTasks() TARN_NONBLOCKING;

/* The registry, in creation order. It owns the records until clean-up. */
std::vector<InternalAuxiliaryTask*>& getAuxTasks() TARN_NONBLOCKING;

/* Body of every auxiliary task; `task` is its InternalAuxiliaryTask. */
void auxiliaryTaskLoop(void* task);

/* The audio lifecycle's three steps over the whole registry, in creation order. */

/* Main thread, starting audio: starts every registered task. Returns 0, or -1 at the
 * first task that fails to start (the later ones are left unstarted). */
int Tarn_startAllAuxiliaryTasks();
/* Main thread, after gShouldStop has been set: resumes each task, so that a waiting one
 * sees the flag, and joins it. Blocks until every started task has ended. */
void Tarn_stopAllAuxiliaryTasks();
/* Main thread, after stopping: deletes each real-time task, frees its name and record,
 * and empties the registry. */
void Tarn_deleteAllAuxiliaryTasks();

/* Any thread, never waits: how many times Tarn_deleteAllAuxiliaryTasks has emptied the
 * registry. A module that keeps a handle across start-ups compares the count taken when it
 * created the task: a handle from an earlier count has been freed and must not be used. */
unsigned Tarn_auxiliaryTaskGeneration() TARN_NONBLOCKING;

#endif
