// Lock-step mode: the audio task's sleeps follow the simulator's buffer switches, the
// simulator waits for each block, and the exit sleep ends when the core halts.

#include "TestWait.h"

#include <native/task.h>
#include <tarn_host/lockstep.h>
#include <tarn_host/registry.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr RTIME kHour = 3600ULL * 1000000000ULL;
constexpr uint64_t kSwitches = 200;

// The block loop's shape: poll word 1, sleeping between polls; handle each new value; after
// the stop flag, write the stop request and sleep once more while the core halts.
struct FakeBlockLoop {
    std::atomic<uint64_t> word1{0};
    std::atomic<bool> shouldStop{false};
    std::atomic<bool> stopRequested{false};
    std::vector<uint64_t> handled;
    std::atomic<bool> ended{false};
    // Blocks handled at another scheduling policy than the task started with.
    int policyChanges = 0;

    static int policy() {
        int policy = -1;
        sched_param parameters{};
        pthread_getschedparam(pthread_self(), &policy, &parameters);
        return policy;
    }

    static void body(void* self) {
        auto* loop = static_cast<FakeBlockLoop*>(self);
        const int startPolicy = policy();
        uint64_t last = 0;
        while (!loop->shouldStop) {
            while (loop->word1 == last && !loop->shouldStop)
                rt_task_sleep(kHour);
            if (loop->shouldStop)
                break;
            last = loop->word1;
            loop->handled.push_back(last);
            loop->policyChanges += policy() != startPolicy;
        }
        loop->stopRequested = true;
        rt_task_sleep(kHour);
        loop->ended = true;
    }
};

// The simulator's time per block, in microseconds, repeated: none (the waits find each other
// by spinning), long (the task naps through most of it), and mostly none with a long one now
// and then (the spin runs out and the task sleeps, or a nap overshoots).
class PlatformLockstep : public testing::TestWithParam<std::vector<int>> {};

TEST_P(PlatformLockstep, AudioTaskHandlesEverySwitchAndEndsWithTheHalt) {
    const std::vector<int>& steps = GetParam();
    // "tarn-audio" is the name another instance looks for: keep it out of the shared registry.
    ASSERT_NE(tarn_host_use_private_registry(), nullptr);
    FakeBlockLoop loop;
    tarn_lockstep_begin("tarn-audio");
    RT_TASK audio;
    ASSERT_EQ(rt_task_create(&audio, "tarn-audio", 0, 95, T_FPU | T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(&audio, FakeBlockLoop::body, &loop), 0);

    // The simulator runs as fast as it can: only the lock-step keeps it from overtaking.
    std::vector<size_t> handledBeforeSwitch;
    for (uint64_t k = 1; k <= kSwitches; ++k) {
        ASSERT_EQ(tarn_lockstep_await_ack(k - 1), 1);
        handledBeforeSwitch.push_back(loop.handled.size());
        std::this_thread::sleep_for(std::chrono::microseconds(steps[k % steps.size()]));
        loop.word1 = k;
        tarn_lockstep_switch(k);
    }
    ASSERT_EQ(tarn_lockstep_await_ack(kSwitches), 1);
    EXPECT_EQ(tarn_lockstep_ack_generation(), kSwitches);
    loop.shouldStop = true;
    tarn_lockstep_switch(kSwitches + 1);
    ASSERT_TRUE(eventually([&] { return loop.stopRequested.load(); }));
    tarn_lockstep_halt();

    ASSERT_TRUE(eventually([&] { return loop.ended.load(); })) << "exit sleep did not end";
    EXPECT_EQ(rt_task_join(&audio), 0);
    EXPECT_EQ(tarn_lockstep_await_ack(kSwitches + 5), 0) << "the task has ended";
    tarn_lockstep_end();
    rt_task_delete(&audio);

    ASSERT_EQ(loop.handled.size(), kSwitches);
    EXPECT_EQ(loop.policyChanges, 0) << "the task computes at its own scheduling";
    for (uint64_t k = 1; k <= kSwitches; ++k) {
        EXPECT_EQ(loop.handled[k - 1], k);
        EXPECT_EQ(handledBeforeSwitch[k - 1], k - 1);
    }
}

INSTANTIATE_TEST_SUITE_P(SimulatorStep, PlatformLockstep,
                         testing::Values(std::vector<int>{0}, std::vector<int>{300},
                                         std::vector<int>{0, 0, 0, 0, 0, 0, 0, 3000}));

// A spin that runs out once (the simulator lost its CPU) leaves the next waits spinning, not
// sleeping for a stretch of blocks, each paying a wake-up.
TEST(PlatformLockstepSleeps, OneSpinThatRunsOutLeavesTheNextWaitsSpinning) {
    cpu_set_t cpus;
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    if (CPU_COUNT(&cpus) < 2)
        GTEST_SKIP() << "no spinning with one CPU";
    ASSERT_NE(tarn_host_use_private_registry(), nullptr);
    FakeBlockLoop loop;
    tarn_lockstep_begin("tarn-audio");
    RT_TASK audio;
    ASSERT_EQ(rt_task_create(&audio, "tarn-audio", 0, 95, T_FPU | T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(&audio, FakeBlockLoop::body, &loop), 0);
    double spunBefore = 0;
    constexpr uint64_t kLong = 20, kLast = 30;
    for (uint64_t k = 1; k <= kLast; ++k) {
        ASSERT_EQ(tarn_lockstep_await_ack(k - 1), 1);
        if (k == kLong) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } else if (k == kLong + 1) {
            ASSERT_TRUE(eventually([] { return tarn_lockstep_seen_generation() == kLong; }));
            spunBefore = tarn_lockstep_task_spin_seconds();
        }
        loop.word1 = k;
        tarn_lockstep_switch(k);
    }
    ASSERT_EQ(tarn_lockstep_await_ack(kLast), 1);
    const double spunAfter = tarn_lockstep_task_spin_seconds();
    loop.shouldStop = true;
    tarn_lockstep_halt();
    EXPECT_EQ(rt_task_join(&audio), 0);
    rt_task_delete(&audio);
    tarn_lockstep_end();
    EXPECT_EQ(loop.handled.size(), kLast);
    EXPECT_GT(spunAfter, spunBefore) << "the waits after the long one did not spin";
}

// Runs a task that sleeps `delay` ns once and returns whether the sleep ended (a lock-stepped
// sleep would wait for a switch that never comes).
bool sleepEnds(const char* name, RTIME delay) {
    static std::atomic<bool> slept;
    static RTIME sleepDelay;
    slept = false;
    sleepDelay = delay;
    RT_TASK task;
    if (rt_task_create(&task, name, 0, 50, T_JOINABLE) != 0)
        return false;
    auto body = [](void*) {
        rt_task_sleep(sleepDelay);
        slept = true;
    };
    bool ended = rt_task_start(&task, body, nullptr) == 0 &&
                 eventually([] { return slept.load(); }) && rt_task_join(&task) == 0;
    rt_task_delete(&task);
    return ended;
}

TEST(PlatformLockstepSleeps, SleepsThatDoNotWaitForASwitch) {
    ASSERT_NE(tarn_host_use_private_registry(), nullptr);
    tarn_lockstep_begin("tarn-audio");
    EXPECT_TRUE(sleepEnds("tarn-other", 1000000));
    tarn_lockstep_end();
    EXPECT_TRUE(sleepEnds("tarn-audio", 1000000)) << "after the end, sleeps are wall-clock sleeps";
}

// Switches a wall clock paces (real time, live audio) come a block apart: the task sleeps
// for them at once, never spinning at normal scheduling where another thread could hold it
// past the switch.
TEST(PlatformLockstepSleeps, SwitchesThatFollowAClockAreAwaitedWithoutSpinning) {
    ASSERT_NE(tarn_host_use_private_registry(), nullptr);
    for (bool clocked : {false, true}) {
        SCOPED_TRACE(clocked ? "clocked" : "lock-step");
        FakeBlockLoop loop;
        tarn_lockstep_begin("tarn-audio");
        if (clocked)
            tarn_lockstep_clocked();
        RT_TASK audio;
        ASSERT_EQ(rt_task_create(&audio, "tarn-audio", 0, 95, T_FPU | T_JOINABLE), 0);
        ASSERT_EQ(rt_task_start(&audio, FakeBlockLoop::body, &loop), 0);
        for (uint64_t k = 1; k <= 20; ++k) {
            ASSERT_TRUE(eventually([&] { return tarn_lockstep_ack_generation() >= k - 1; }));
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            loop.word1 = k;
            tarn_lockstep_switch(k);
        }
        ASSERT_TRUE(eventually([&] { return tarn_lockstep_ack_generation() >= 20; }));
        loop.shouldStop = true;
        tarn_lockstep_halt();
        EXPECT_EQ(rt_task_join(&audio), 0);
        rt_task_delete(&audio);
        tarn_lockstep_end();
        EXPECT_EQ(loop.handled.size(), 20u);
        // The spin is on only where the machine gives the process two CPUs.
        cpu_set_t cpus;
        ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
        if (clocked || CPU_COUNT(&cpus) >= 2)
            EXPECT_EQ(tarn_lockstep_task_spin_seconds() == 0, clocked);
    }
}

// A block without analog frames polls with sleeps of no time; each must still wait for the
// simulator, or the task would keep it off a CPU they share.
TEST(PlatformLockstepSleeps, ASleepOfNoTimeWaitsForTheNextSwitch) {
    ASSERT_NE(tarn_host_use_private_registry(), nullptr);
    tarn_lockstep_begin("tarn-audio");
    static std::atomic<bool> slept;
    slept = false;
    RT_TASK task;
    ASSERT_EQ(rt_task_create(&task, "tarn-audio", 0, 50, T_JOINABLE), 0);
    ASSERT_EQ(rt_task_start(
                  &task,
                  [](void*) {
                      rt_task_sleep(0);
                      slept = true;
                  },
                  nullptr),
              0);
    ASSERT_EQ(tarn_lockstep_await_ack(0), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(slept.load()) << "the sleep did not wait for a switch";
    tarn_lockstep_switch(1);
    EXPECT_TRUE(eventually([] { return slept.load(); }));
    EXPECT_EQ(rt_task_join(&task), 0);
    rt_task_delete(&task);
    tarn_lockstep_end();
}

} // namespace
