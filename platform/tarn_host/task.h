/* Host only: what tests may ask of a real-time task beyond the board's interface. */
#ifndef QUELL_PLATFORM_TARN_HOST_TASK_H
#define QUELL_PLATFORM_TARN_HOST_TASK_H

#include <native/task.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Any thread: 1 while `task` waits in rt_task_suspend, else 0. A test that needs its resume to
 * find the task suspended waits for this first. */
int tarn_host_task_suspended(const RT_TASK* task);

#ifdef __cplusplus
}
#endif

#endif
