// Waiting for another thread's progress in a test, without a time bound on the normal path.
#ifndef QUELL_TESTS_SUPPORT_TEST_WAIT_H
#define QUELL_TESTS_SUPPORT_TEST_WAIT_H

#include <chrono>
#include <thread>

// Polls `condition` until it holds; gives up after a minute so that a fault fails the test
// instead of hanging the suite.
template <typename Condition> bool eventually(Condition condition) {
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

#endif
