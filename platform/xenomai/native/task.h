/* Real-time tasks: host stand-in with the names and signatures of the board's native task
 * interface, so that the runtime's code is the same on both.
 *
 * Each task is a POSIX thread, created by rt_task_start, scheduled SCHED_FIFO at its priority
 * (1 to 99; 0 is normal scheduling). Where the system refuses SCHED_FIFO, tasks run with normal
 * scheduling and one line on standard error says so. Errors are negative errno values.
 *
 * A named task is registered for the life of its descriptor: rt_task_bind finds it by name from
 * this process and from any other process on the machine that uses the same registry directory
 * (see tarn_host/registry.h). The registration is a file lock that the kernel drops when the
 * process dies, so a dead process never hides or blocks a new one. */
#ifndef QUELL_PLATFORM_XENOMAI_NATIVE_TASK_H
#define QUELL_PLATFORM_XENOMAI_NATIVE_TASK_H

#include "RealtimeSafe.h"
#include <native/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Mode flags of rt_task_create. */
#define T_FPU 0x00100000      /* the task uses the floating-point unit (always so on the host) */
#define T_JOINABLE 0x00000400 /* another task may wait for its end with rt_task_join */

/* Valid priorities. */
#define T_LOPRIO 0
#define T_HIPRIO 99

struct tarn_task;

/* Task descriptor. `task` is set for tasks of this process; `remote` for a binding to a task
 * that another process registered (such a descriptor can only be unbound). */
typedef struct {
    struct tarn_task* task;
    int remote;
} RT_TASK;

/* Any thread, off the real-time path (allocates): creates a task that does not run yet. stksize 0 =
 * default stack. Errors: -EINVAL (priority outside T_LOPRIO..T_HIPRIO, unknown mode flag), -EEXIST
 * (name already used in this process), -ENOMEM. */
int rt_task_create(RT_TASK* task, const char* name, int stksize, int prio, int mode);

/* Any thread, off the real-time path: starts a created task with entry(cookie). Errors: -EINVAL
 * (bad descriptor), -EBUSY (already started), or the thread library's error. A resume that reaches
 * the new task before it first waits is kept for its first suspension, as if the task had run up to
 * its first wait before rt_task_start returned. */
int rt_task_start(RT_TASK* task, void (*entry)(void* cookie), void* cookie);

/* Task: suspends a task until rt_task_resume. NULL or the caller's own descriptor: the caller waits
 * here. Another task: it stops at its next rt_task_sleep or rt_task_suspend. */
int rt_task_suspend(RT_TASK* task);

/* Any thread, never waits: lets a suspended task run again. A task that is not suspended (or
 * not started) is left as it is, so each resume that finds the task suspended lets it run one
 * pass. Waking it is a semaphore post, a system call by design (unchecked at compile time,
 * include/RealtimeSafe.h). */
int rt_task_resume(RT_TASK* task) TARN_NONBLOCKING;

/* Any thread, waits: until a joinable, started task has ended. Since a task that stays suspended
 * would never end, the join lets it run on from its current suspension or, when it is running,
 * from its next one (once). -EINVAL: not joinable, or never started. */
int rt_task_join(RT_TASK* task);

/* Any thread, off the real-time path: removes a task and its registration. A task that has not
 * ended yet is no longer reachable through any descriptor; its thread is left to end by itself (it
 * is not cancelled). */
int rt_task_delete(RT_TASK* task);

/* Task: waits `delay` nanoseconds (0 returns at once). In lock-step mode the lock-stepped task
 * waits for the next buffer switch instead (tarn_host/lockstep.h). The one wait a real-time
 * task may make: no allocation, no lock. It blocks by design (the audio task's sleep between
 * polls), so its body is not checked at compile time (include/RealtimeSafe.h). */
int rt_task_sleep(RTIME delay) TARN_NONBLOCKING;

/* Any thread, may wait up to `timeout`: finds the task registered under `name` in this or
 * another process. timeout: TM_NONBLOCK (fails at once with -EWOULDBLOCK), TM_INFINITE, or
 * nanoseconds (then -ETIMEDOUT). */
int rt_task_bind(RT_TASK* task, const char* name, RTIME timeout);

/* Drops a binding made by rt_task_bind; the task itself is not touched. */
int rt_task_unbind(RT_TASK* task);

/* The caller's descriptor, or NULL when the caller is not a task. */
RT_TASK* rt_task_self(void);

/* Host only, main thread: after rt_task_bind found a task of another process, prints on
 * standard output which simulated board that process holds and how to run another one
 * (nothing when this process's board is its own). */
void tarn_host_explain_taken_board(void);
#define TARN_HOST_EXPLAIN_TAKEN_BOARD 1

#ifdef __cplusplus
}
#endif

#endif
