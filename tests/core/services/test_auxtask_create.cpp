// Creating and starting auxiliary tasks: the records, creation failures, a late start.

#include "AuxTaskTestSupport.h"

#include "Tarn.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void noArgument() {}

// Adds nothing to the base fixture except a suite name of its own; stopping, joining and deleting
// after each test are inherited.
class AuxiliaryTaskCreation : public AuxiliaryTaskTest {};

TEST_F(AuxiliaryTaskCreation, RecordsAreRegisteredInCreationOrder) {
    int argument = 0;
    // A writable array, so that the name can be overwritten after creation. The record must keep
    // its own copy, and both strings have 9 characters, so the overwrite fits.
    char name[] = "aux-first";
    AuxiliaryTask first = Tarn_createAuxiliaryTask(countCall, 42, name, &argument, true);
    AuxiliaryTask second = Tarn_createAuxiliaryTask(noArgument, 41, "aux-second", false);
    std::strcpy(name, "changed!!");
    // Fatal, because the two lines below index the list.
    ASSERT_EQ(getAuxTasks().size(), 2u);
    InternalAuxiliaryTask* a = getAuxTasks()[0];
    InternalAuxiliaryTask* b = getAuxTasks()[1];
    // The returned handle is the address of the registered record itself.
    EXPECT_EQ(a, first);
    EXPECT_EQ(b, second);
    EXPECT_STREQ(a->taskName, "aux-first");
    EXPECT_EQ(a->taskPriority, 42);
    EXPECT_TRUE(a->takesArgument);
    EXPECT_EQ(a->argCallback, countCall);
    EXPECT_EQ(a->callbackArgument, &argument);
    EXPECT_TRUE(a->scheduleEachBlock);
    EXPECT_FALSE(a->isStarted);
    EXPECT_FALSE(b->takesArgument);
    EXPECT_EQ(b->plainCallback, noArgument);
    EXPECT_FALSE(b->scheduleEachBlock);
    EXPECT_EQ(Tarn_startAuxiliaryTask(first), 0);
    // Starting a task that is already started succeeds again, and the other task stays unstarted.
    EXPECT_EQ(Tarn_startAuxiliaryTask(first), 0);
    EXPECT_TRUE(a->isStarted);
    EXPECT_FALSE(b->isStarted);
}

// Priorities 100 and -1 are both refused with a null handle and nothing registered. The form with
// an argument adds the error's text to its message, while the plain form does not.
TEST_F(AuxiliaryTaskCreation, InvalidPriorityGivesTheMessageAndNoTask) {
    int argument = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(Tarn_createAuxiliaryTask(countCall, 100, "aux-bad", &argument, false), nullptr);
    EXPECT_EQ(Tarn_createAuxiliaryTask(noArgument, -1, "aux-bad", false), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: unable to create auxiliary task aux-bad : Invalid argument\n"
              "Error: unable to create auxiliary task aux-bad\n");
    EXPECT_TRUE(getAuxTasks().empty());
}

// A task created after the start-all call is not started by it; its first schedule both starts it
// and runs one pass.
TEST_F(AuxiliaryTaskCreation, TaskCreatedAfterStartIsStartedByItsFirstSchedule) {
    std::atomic<int> early{0};
    std::atomic<int> late{0};
    Tarn_createAuxiliaryTask(countCall, 40, "aux-early", &early, false);
    ASSERT_EQ(Tarn_startAllAuxiliaryTasks(), 0);
    AuxiliaryTask task = Tarn_createAuxiliaryTask(countCall, 40, "aux-late", &late, false);
    ASSERT_FALSE(static_cast<InternalAuxiliaryTask*>(task)->isStarted);
    Tarn_scheduleAuxiliaryTask(task);
    // Checked without waiting, because the start happens inside the schedule call; only the
    // callback runs later, on the task's own thread.
    EXPECT_TRUE(static_cast<InternalAuxiliaryTask*>(task)->isStarted);
    ASSERT_TRUE(eventually([&] { return late.load() == 1; }));
    // The early task was started but not scheduled, so scheduling the late one must leave it at 0.
    EXPECT_EQ(early.load(), 0);
}

} // namespace
