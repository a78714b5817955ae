// Real-time tasks: creation checks, suspend and resume, join, delete, sleep and scheduling.

#include "TestWait.h"

#include <native/task.h>
#include <native/timer.h>
#include <tarn_host/task.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

namespace {

struct CreateCase {
    int priority;
    int mode;
    int expected;
};

TEST(PlatformTask, CreateChecksPriorityAndMode) {
    // Priorities 0 and 99 are the accepted ends of the range, with -1 and 100 just outside it; the
    // last case has a valid priority, so only its mode can be refused.
    const CreateCase cases[] = {
        {-1, T_JOINABLE, -EINVAL},   {100, T_JOINABLE, -EINVAL},  {0, T_FPU | T_JOINABLE, 0},
        {99, T_FPU | T_JOINABLE, 0}, {95, T_FPU | T_JOINABLE, 0}, {50, 0x1, -EINVAL},
    };
    for (const CreateCase& c : cases) {
        RT_TASK task;
        EXPECT_EQ(rt_task_create(&task, "checked", 0, c.priority, c.mode), c.expected)
            << "priority " << c.priority << " mode " << c.mode;
        // The delete also frees the name: the three accepted cases all use "checked", and the next
        // one would get -EEXIST if the task were kept.
        if (c.expected == 0)
            EXPECT_EQ(rt_task_delete(&task), 0);
    }
    EXPECT_EQ(T_FPU | T_JOINABLE, 0x00100400);
}

TEST(PlatformTask, NameIsUniqueInTheProcessUntilDeleted) {
    RT_TASK first, second;
    ASSERT_EQ(rt_task_create(&first, "unique", 0, 10, 0), 0);
    EXPECT_EQ(rt_task_create(&second, "unique", 0, 10, 0), -EEXIST);
    RT_TASK bound;
    ASSERT_EQ(rt_task_bind(&bound, "unique", TM_NONBLOCK), 0);
    EXPECT_EQ(bound.task, first.task);
    EXPECT_EQ(rt_task_delete(&first), 0);
    // TM_NONBLOCK makes an absent name fail at once instead of waiting for it, which shows here
    // that the delete released the name.
    EXPECT_EQ(rt_task_bind(&bound, "unique", TM_NONBLOCK), -EWOULDBLOCK);
    ASSERT_EQ(rt_task_create(&second, "unique", 0, 10, 0), 0);
    EXPECT_EQ(rt_task_delete(&second), 0);
}

// A task that runs one pass per resume, like an auxiliary task; a pass can be held open.
struct PassCounter {
    RT_TASK task;
    std::atomic<int> passes{0};
    std::atomic<bool> holdPass{false};
    std::atomic<bool> inPass{false};
    std::atomic<bool> stop{false};

    // Each turn suspends first and then works, so a started task does nothing until a resume
    // reaches it. stop is tested between the two, so the resume sent by end() makes the body
    // return without counting a pass.
    static void body(void* self) {
        auto* counter = static_cast<PassCounter*>(self);
        for (;;) {
            rt_task_suspend(nullptr);
            if (counter->stop)
                return;
            counter->inPass = true;
            // Spins rather than sleeps, because the task has to be running, not waiting, when the
            // test resumes it.
            while (counter->holdPass) {
            }
            counter->inPass = false;
            ++counter->passes;
        }
    }
    void start() {
        ASSERT_EQ(rt_task_create(&task, "passes", 0, 20, T_FPU | T_JOINABLE), 0);
        ASSERT_EQ(rt_task_start(&task, body, this), 0);
    }
    // Returns false if the task does not suspend in time. Callers wait here before a resume that
    // must count, since one that finds the task running is dropped.
    bool waitSuspended() {
        return eventually([&] { return tarn_host_task_suspended(&task) == 1; });
    }
    // The order matters: stop has to be set before the resume, or the body would run another pass
    // and suspend again, and the task has to be suspended before the resume, or the resume could
    // be lost.
    void end() {
        stop = true;
        ASSERT_TRUE(waitSuspended());
        rt_task_resume(&task);
        EXPECT_EQ(rt_task_join(&task), 0);
        EXPECT_EQ(rt_task_delete(&task), 0);
    }
};

TEST(PlatformTask, EachResumeThatFindsTheTaskSuspendedRunsOnePass) {
    PassCounter counter;
    counter.start();
    for (int pass = 1; pass <= 3; ++pass) {
        ASSERT_TRUE(counter.waitSuspended());
        EXPECT_EQ(rt_task_resume(&counter.task), 0);
        ASSERT_TRUE(eventually([&] { return counter.passes == pass; }));
    }
    counter.end();
    EXPECT_EQ(counter.passes, 3);
}

TEST(PlatformTask, ResumeOfARunningTaskChangesNothing) {
    PassCounter counter;
    counter.start();
    ASSERT_TRUE(counter.waitSuspended());
    // Set while the task is still suspended, so the pass that the next resume starts is certain to
    // be held.
    counter.holdPass = true;
    rt_task_resume(&counter.task);
    ASSERT_TRUE(eventually([&] { return counter.inPass.load(); }));
    rt_task_resume(&counter.task);
    rt_task_resume(&counter.task);
    counter.holdPass = false;
    // Had a resume been kept, the task would run a second pass before it suspends again.
    ASSERT_TRUE(counter.waitSuspended());
    EXPECT_EQ(counter.passes, 1);
    counter.end();
}

TEST(PlatformTask, ResumeRightAfterStartReachesTheFirstSuspension) {
    PassCounter counter;
    counter.start();
    // No waitSuspended() first: the task may not have reached its first rt_task_suspend yet. The
    // resume must count all the same, or passes would stay at 0.
    rt_task_resume(&counter.task);
    ASSERT_TRUE(eventually([&] { return counter.passes == 1; }));
    counter.end();
}

TEST(PlatformTask, ResumeBeforeStartChangesNothing) {
    PassCounter counter;
    ASSERT_EQ(rt_task_create(&counter.task, "passes", 0, 20, T_JOINABLE), 0);
    // Succeeds but is not remembered: the started body still stops at its first suspension with
    // passes at 0.
    EXPECT_EQ(rt_task_resume(&counter.task), 0);
    ASSERT_EQ(rt_task_start(&counter.task, PassCounter::body, &counter), 0);
    ASSERT_TRUE(counter.waitSuspended());
    EXPECT_EQ(counter.passes, 0);
    counter.end();
}

// Joins `task` from another thread while `meanwhile` runs; returns whether the join ended. If it
// did not, the task is resumed so that the test can go on.
template <typename Meanwhile> bool joinEnds(RT_TASK* task, Meanwhile meanwhile) {
    std::atomic<bool> joined{false};
    std::thread joiner([&] {
        EXPECT_EQ(rt_task_join(task), 0);
        joined = true;
    });
    meanwhile();
    bool ended = eventually([&] { return joined.load(); });
    // ended keeps the failed result; the resume only frees the joiner thread, without which
    // joiner.join() would block for good.
    if (!ended)
        rt_task_resume(task);
    joiner.join();
    return ended;
}

// The stop path of a task loop: the task has read the stop flag just before it was set and is
// held there, so the resume that follows finds it running and changes nothing. The join must
// still end, whether the task suspends before the join arrives or after.
struct LateSuspender {
    RT_TASK task;
    std::atomic<bool> stop{false};
    std::atomic<bool> hold{true};
    // Set once the body has read stop as false, so a stop set after this is seen cannot keep the
    // body from its next suspension.
    std::atomic<bool> checked{false};

    static void body(void* self) {
        auto* late = static_cast<LateSuspender*>(self);
        rt_task_suspend(nullptr);
        while (!late->stop) {
            late->checked = true;
            while (late->hold) {
            }
            // In a passing run no resume ends this suspension: the join does, and the loop then
            // reads stop as true and returns.
            rt_task_suspend(nullptr);
        }
    }
};

TEST(PlatformTask, JoinEndsASuspensionThatTheStopResumeMissed) {
    // With true the task is released and seen suspended before the join starts; with false it
    // spins until joinEnds() releases it, after the joiner thread has been created.
    for (bool suspendBeforeJoin : {true, false}) {
        LateSuspender late;
        ASSERT_EQ(rt_task_create(&late.task, "late-suspender", 0, 20, T_FPU | T_JOINABLE), 0);
        ASSERT_EQ(rt_task_start(&late.task, LateSuspender::body, &late), 0);
        ASSERT_TRUE(eventually([&] { return tarn_host_task_suspended(&late.task) == 1; }));
        EXPECT_EQ(rt_task_resume(&late.task), 0);
        ASSERT_TRUE(eventually([&] { return late.checked.load(); }));
        late.stop = true;
        EXPECT_EQ(rt_task_resume(&late.task), 0);
        if (suspendBeforeJoin) {
            late.hold = false;
            ASSERT_TRUE(eventually([&] { return tarn_host_task_suspended(&late.task) == 1; }));
        }
        EXPECT_TRUE(joinEnds(&late.task, [&] { late.hold = false; }))
            << (suspendBeforeJoin ? "suspended before" : "suspended after") << " the join";
        rt_task_delete(&late.task);
    }
}

TEST(PlatformTask, JoinBeforeTheFirstWaitEndsASuspensionAfterASleep) {
    // Static so that the body, a lambda without captures, can reach them; set below by assignment
    // because statics keep their values if the test runs again in the same process.
    static std::atomic<bool> hold, entered;
    hold = true;
    entered = false;
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "sleeps-first", 0, 20, T_JOINABLE), 0);
    auto body = [](void*) {
        entered = true;
        while (hold) {
        }
        // The first wait after the join arrives is a sleep, not a suspension. The join must not be
        // used up by it, or nothing would end the suspension that follows.
        rt_task_sleep(1000);
        rt_task_suspend(nullptr);
    };
    ASSERT_EQ(rt_task_start(&task, body, nullptr), 0);
    ASSERT_TRUE(eventually([] { return entered.load(); }));
    EXPECT_TRUE(joinEnds(&task, [] {
        // Let the join arrive while the task has not waited yet.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        hold = false;
    }));
    rt_task_delete(&task);
}

TEST(PlatformTask, SuspendOfAnotherTaskStopsItAtItsNextSleep) {
    static std::atomic<int> sleeps;
    static std::atomic<bool> stop;
    sleeps = 0;
    stop = false;
    RT_TASK sleeper;
    ASSERT_EQ(rt_task_create(&sleeper, "sleeper", 0, 30, T_JOINABLE), 0);
    auto body = [](void*) {
        while (!stop) {
            rt_task_sleep(100000);
            ++sleeps;
        }
    };
    ASSERT_EQ(rt_task_start(&sleeper, body, nullptr), 0);
    ASSERT_TRUE(eventually([] { return sleeps > 0; }));
    EXPECT_EQ(rt_task_suspend(&sleeper), 0);
    ASSERT_TRUE(eventually([&] { return tarn_host_task_suspended(&sleeper) == 1; }));
    int whileSuspended = sleeps;
    // Set during the suspension, so after the resume the stopped sleep returns, one is added and
    // the loop ends: a count of 5 here finishes as 6.
    stop = true;
    EXPECT_EQ(sleeps, whileSuspended);
    EXPECT_EQ(rt_task_resume(&sleeper), 0);
    EXPECT_EQ(rt_task_join(&sleeper), 0);
    EXPECT_EQ(sleeps, whileSuspended + 1);
    rt_task_delete(&sleeper);
}

TEST(PlatformTask, JoinAndDeleteRules) {
    RT_TASK joinable, detached, idle;
    ASSERT_EQ(rt_task_create(&joinable, nullptr, 0, 30, T_JOINABLE), 0);
    ASSERT_EQ(rt_task_create(&detached, nullptr, 0, 30, 0), 0);
    ASSERT_EQ(rt_task_create(&idle, "idle", 0, 30, T_JOINABLE), 0);
    static std::atomic<int> ran;
    ran = 0;
    auto body = [](void*) { ++ran; };
    ASSERT_EQ(rt_task_start(&joinable, body, nullptr), 0);
    EXPECT_EQ(rt_task_start(&joinable, body, nullptr), -EBUSY);
    ASSERT_EQ(rt_task_start(&detached, body, nullptr), 0);
    EXPECT_EQ(rt_task_join(&joinable), 0);
    EXPECT_EQ(rt_task_join(&detached), -EINVAL);
    EXPECT_EQ(rt_task_join(&idle), -EINVAL) << "never started";
    // The detached task cannot be joined, so its run is watched through ran, which stops at 2
    // because idle never starts.
    EXPECT_TRUE(eventually([] { return ran == 2; }));
    for (RT_TASK* task : {&joinable, &detached, &idle})
        EXPECT_EQ(rt_task_delete(task), 0);
    EXPECT_EQ(rt_task_delete(&idle), -EINVAL) << "already deleted";
    EXPECT_EQ(rt_task_suspend(nullptr), -EPERM) << "the test thread is not a task";
    EXPECT_EQ(rt_task_self(), nullptr);
}

// Under ThreadSanitizer a thread that ended and is never joined is reported as leaked at exit:
// one task here is left ended, and kept, for the rest of the process, as an auxiliary task is
// when the stop flag ends it and nobody joins it. The other is joined long after its end.
TEST(PlatformTask, TasksThatEndedAreReapedJoinedOrNot) {
    // Static, so that the descriptor outlives the test, which neither joins nor deletes this task.
    static RT_TASK neverJoined;
    RT_TASK joinedLate;
    static std::atomic<int> ran{0};
    auto body = [](void*) { ++ran; };
    ASSERT_EQ(rt_task_create(&neverJoined, "never-joined", 0, 30, T_JOINABLE), 0);
    ASSERT_EQ(rt_task_create(&joinedLate, "joined-late", 0, 30, T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(&neverJoined, body, nullptr), 0);
    ASSERT_EQ(rt_task_start(&joinedLate, body, nullptr), 0);
    EXPECT_TRUE(eventually([] { return ran == 2; }));
    // ran shows only that both bodies have run; the pause gives their threads time to end as well.
    usleep(20000);
    EXPECT_EQ(rt_task_join(&joinedLate), 0);
    EXPECT_EQ(rt_task_join(&joinedLate), -EINVAL) << "joined once";
    EXPECT_EQ(rt_task_delete(&joinedLate), 0);
}

TEST(PlatformTask, DeleteOfASuspendedTaskDoesNotWait) {
    PassCounter counter;
    counter.start();
    ASSERT_TRUE(counter.waitSuspended());
    // No stop and no resume: the body is still in its suspension when the delete is called. end()
    // is left out because it would use the deleted task.
    EXPECT_EQ(rt_task_delete(&counter.task), 0);
    RT_TASK again;
    ASSERT_EQ(rt_task_create(&again, "passes", 0, 20, 0), 0) << "the name is free again";
    rt_task_delete(&again);
}

// Probes by trying: it starts an empty thread at SCHED_FIFO priority 1 and reports whether the
// system allowed it. The result decides which policy the test below expects.
bool fifoPermitted() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    sched_param parameters{};
    parameters.sched_priority = 1;
    // Without this the thread would inherit the policy of its creator, the attributes below would
    // be ignored, and the probe could succeed where SCHED_FIFO is refused.
    pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attributes, SCHED_FIFO);
    pthread_attr_setschedparam(&attributes, &parameters);
    pthread_t probe;
    int result =
        pthread_create(&probe, &attributes, [](void*) -> void* { return nullptr; }, nullptr);
    pthread_attr_destroy(&attributes);
    if (result == 0)
        pthread_join(probe, nullptr);
    return result == 0;
}

// Written by the task and read by the test after the join, so plain fields are enough. The start
// values cannot pass the checks if the body leaves them unset.
struct Observed {
    int policy = -1;
    int priority = -1;
    RT_TASK* self = nullptr;
    RTIME slept = 0;
};

TEST(PlatformTask, RunsSchedFifoAtItsPriorityAndSleepsAtLeastTheDelay) {
    static Observed observed;
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "observed", 0, 80, T_FPU | T_JOINABLE), 0);
    auto body = [](void*) {
        sched_param parameters;
        pthread_getschedparam(pthread_self(), &observed.policy, &parameters);
        observed.priority = parameters.sched_priority;
        observed.self = rt_task_self();
        RTIME before = rt_timer_read();
        rt_task_sleep(2000000);
        observed.slept = rt_timer_read() - before;
    };
    ASSERT_EQ(rt_task_start(&task, body, nullptr), 0);
    ASSERT_EQ(rt_task_join(&task), 0);
    // Where SCHED_FIFO is refused the task runs normally (the peer test shows the fallback).
    if (fifoPermitted()) {
        EXPECT_EQ(observed.policy, SCHED_FIFO);
        EXPECT_EQ(observed.priority, 80);
    } else {
        EXPECT_EQ(observed.policy, SCHED_OTHER);
    }
    ASSERT_NE(observed.self, nullptr);
    EXPECT_EQ(observed.self->task, task.task);
    EXPECT_GE(observed.slept, 2000000u);
    rt_task_delete(&task);
}

TEST(PlatformTask, BindWaitsUntilTheTimeOutOrTheName) {
    RT_TASK bound;
    EXPECT_EQ(rt_task_bind(&bound, "absent", 3000000), -ETIMEDOUT);
    EXPECT_EQ(rt_task_bind(&bound, "", TM_NONBLOCK), -EINVAL);
    RT_TASK late;
    std::thread creator([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        rt_task_create(&late, "late", 0, 10, 0);
    });
    EXPECT_EQ(rt_task_bind(&bound, "late", TM_INFINITE), 0);
    // The bind can return while rt_task_create is still finishing in the other thread, so late is
    // read only after that thread has ended.
    creator.join();
    EXPECT_EQ(bound.task, late.task);
    EXPECT_EQ(rt_task_unbind(&bound), 0);
    rt_task_delete(&late);
}

} // namespace
