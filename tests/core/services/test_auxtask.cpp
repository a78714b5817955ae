// Auxiliary tasks once started: one pass per schedule, per-block scheduling, ending at the
// stop flag. The schedules run in real-time context under the sanitizer.

#include "AuxTaskTestSupport.h"

#include "Tarn.h"
#include "print_capture.h"

#include <rtdk.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Each schedule must give exactly one callback. Every pass waits for the task to suspend,
// schedules it, then waits for the counter to reach the pass number.
TEST_F(AuxiliaryTaskTest, ScheduledThreeTimesRunsThreeTimes) {
    std::atomic<int> calls{0};
    AuxiliaryTask task = Tarn_createAuxiliaryTask(countCall, 40, "aux-three", &calls, false);
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(Tarn_startAllAuxiliaryTasks(), 0);
    for (int pass = 1; pass <= 3; ++pass) {
        // Without this wait, a schedule could arrive while the previous pass is still running and
        // be lost, leaving the counter one short.
        ASSERT_TRUE(waitUntilSuspended(task));
        Tarn_scheduleAuxiliaryTask(task);
        ASSERT_TRUE(eventually([&] { return calls.load() == pass; }));
    }
    // Stops only from the suspended state, so the final count also shows that the wake-up for
    // stopping adds no callback.
    ASSERT_TRUE(waitUntilSuspended(task));
    setStopFlag(1);
    Tarn_stopAllAuxiliaryTasks();
    EXPECT_EQ(calls.load(), 3);
}

// At namespace scope because a plain callback receives no argument to carry a counter. The test
// below expects counts from 1 to 5, so nothing else may increment it.
std::atomic<int> gPlainCalls{0};
void countPlainCall() {
    gPlainCalls.fetch_add(1);
}

TEST_F(AuxiliaryTaskTest, OnlyPerBlockTasksRunAfterEachBlock) {
    std::atomic<int> onDemandCalls{0};
    AuxiliaryTask perBlock = Tarn_createAuxiliaryTask(countPlainCall, 40, "aux-block", true);
    AuxiliaryTask onDemand =
        Tarn_createAuxiliaryTask(countCall, 40, "aux-demand", &onDemandCalls, false);
    ASSERT_NE(perBlock, nullptr);
    ASSERT_NE(onDemand, nullptr);
    ASSERT_EQ(Tarn_startAllAuxiliaryTasks(), 0);
    for (int block = 1; block <= 5; ++block) {
        ASSERT_TRUE(waitUntilSuspended(perBlock));
        Tarn_autoScheduleAuxiliaryTasks();
        ASSERT_TRUE(eventually([&] { return gPlainCalls.load() == block; }));
    }
    // The on-demand task was started but not scheduled, so five blocks leave its count at 0.
    EXPECT_EQ(onDemandCalls.load(), 0);
    EXPECT_TRUE(static_cast<InternalAuxiliaryTask*>(onDemand)->isStarted);
}

TEST_F(AuxiliaryTaskTest, TasksEndAtStopAndSaySoAtVerboseLevelOne) {
    for (int level : {1, 2}) {
        PrintCapture prints;
        // Clears the flag that the previous level's stop left set.
        setStopFlag(0);
        gRTAudioVerbose = level;
        std::atomic<int> calls{0};
        AuxiliaryTask first = Tarn_createAuxiliaryTask(countCall, 40, "alpha", &calls, false);
        AuxiliaryTask second = Tarn_createAuxiliaryTask(countCall, 30, "beta", &calls, true);
        ASSERT_EQ(Tarn_startAllAuxiliaryTasks(), 0);
        ASSERT_TRUE(waitUntilSuspended(first));
        ASSERT_TRUE(waitUntilSuspended(second));
        setStopFlag(1);
        Tarn_stopAllAuxiliaryTasks();
        std::string printed = prints.take();
        // Woken only to see the flag: no callback ran.
        EXPECT_EQ(calls.load(), 0);
        // The end messages belong to level 1 exactly, not to higher levels, and follow creation
        // order although the two priorities differ.
        if (level == 1)
            EXPECT_EQ(printed, "auxiliary task alpha ended\nauxiliary task beta ended\n");
        else
            EXPECT_EQ(printed, "");
        // Deletes within the loop so that the second level begins with an empty task list;
        // TearDown runs only after both.
        Tarn_deleteAllAuxiliaryTasks();
        EXPECT_TRUE(getAuxTasks().empty());
    }
}

} // namespace
