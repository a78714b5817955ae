// Shared by the auxiliary-task tests: counting callbacks, waiting for a task to suspend,
// capturing real-time prints.
#ifndef QUELL_TESTS_CORE_SERVICES_AUX_TASK_TEST_SUPPORT_H
#define QUELL_TESTS_CORE_SERVICES_AUX_TASK_TEST_SUPPORT_H

#include "AuxiliaryTask.h"
#include "StopFlag.h"
#include "Tarn.h"
#include "TestWait.h"

#include <tarn_host/task.h>

#include <gtest/gtest.h>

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

// Every test leaves no task behind: stopped, joined and deleted.
class AuxiliaryTaskTest : public testing::Test {
protected:
    void SetUp() override { setStopFlag(0); }
    void TearDown() override {
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
        Tarn_deleteAllAuxiliaryTasks();
        gRTAudioVerbose = 0;
    }
};

#endif
