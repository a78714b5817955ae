// What a lock-step waiter learns of its waits: a wait stretched by a lost CPU must not make
// the next naps overshoot, a lasting change is followed, and naps stop short of the wait by
// their measured lateness; waits a spin covers are not napped.

#include <tarn_host/WaitHistory.h>

#include <gtest/gtest.h>

namespace {

using tarn_host::WaitHistory;

constexpr int64_t kUs = 1000;

void feed(WaitHistory& history, int64_t waitNs, int times) {
    for (int i = 0; i < times; ++i)
        history.waited(waitNs);
}

TEST(LockstepWaitHistory, OneLongWaitMovesTheEstimateLittle) {
    WaitHistory history;
    feed(history, 400 * kUs, 200);
    EXPECT_NEAR(history.typical(), 400 * kUs, 1 * kUs);
    const int64_t napBefore = history.napFor();
    history.waited(5000 * kUs); // the other side lost its CPU for 5 ms
    EXPECT_LE(history.typical(), 400 * kUs + 400 * kUs / 8 + 2 * kUs);
    EXPECT_LE(history.napFor() - napBefore, 400 * kUs / 8 + 2 * kUs);
}

TEST(LockstepWaitHistory, ALastingChangeIsFollowedBothWays) {
    WaitHistory history;
    feed(history, 10 * kUs, 100);
    feed(history, 300 * kUs, 100);
    EXPECT_NEAR(history.typical(), 300 * kUs, 30 * kUs) << "up, within 100 waits";
    feed(history, 10 * kUs, 50);
    EXPECT_NEAR(history.typical(), 10 * kUs, 2 * kUs) << "down, within 50 waits";
}

TEST(LockstepWaitHistory, NapsStopShortOfTheWaitByTheirLateness) {
    WaitHistory history;
    feed(history, 150 * kUs, 200);
    EXPECT_EQ(history.napFor(), 0) << "a wait a spin covers is spun";

    feed(history, 400 * kUs, 200);
    for (int i = 0; i < 100; ++i)
        history.napWokeLate(15 * kUs);
    EXPECT_NEAR(history.napFor(), history.typical() - 15 * kUs, 1 * kUs);
    for (int i = 0; i < 100; ++i)
        history.napWokeLate(i % 2 ? 10 * kUs : 20 * kUs);
    EXPECT_LT(history.napFor(), history.typical() - 20 * kUs)
        << "a spread lateness widens the margin";

    const int64_t before = history.typical();
    history.overslept();
    EXPECT_EQ(history.typical(), before - before / 8);
}

TEST(LockstepWaitHistory, NapsAreBounded) {
    WaitHistory history;
    feed(history, 1'000'000 * kUs, 2000);
    EXPECT_EQ(history.napFor(), tarn_host::kMaxNapNs);
    history.reset();
    EXPECT_EQ(history.typical(), tarn_host::kFirstTypicalWaitNs);
    EXPECT_EQ(history.napFor(), 0);
}

} // namespace
