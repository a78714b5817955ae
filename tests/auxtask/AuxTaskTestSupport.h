// Shared by the auxiliary-task tests: counting callbacks, waiting for a task to suspend,
// capturing real-time prints.
#ifndef TESTS_AUXTASK_SUPPORT_H
#define TESTS_AUXTASK_SUPPORT_H

#include "AuxiliaryTask.h"
#include "TestWait.h"

#include <tarn_host/task.h>

#include <atomic>

inline void countCall(void* counter) {
    static_cast<std::atomic<int>*>(counter)->fetch_add(1);
}

// A resume only runs a pass when it finds the task suspended, so tests wait for that.
inline bool waitUntilSuspended(AuxiliaryTask task) {
    return eventually([task] {
        return tarn_host_task_suspended(&static_cast<InternalAuxiliaryTask*>(task)->rtTask);
    });
}

#endif
