/*
 * Moves the calling thread itself to SCHED_FIFO, so the core thread must make the call; a refusal
 * only prints a warning, and the caller gets no result.
 */
#include "board/CoreThread.h"

#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <mutex>

namespace sim {

namespace {
// Above the audio task (95) and the auxiliary tasks.
constexpr int kCorePriority = 99;
} // namespace

void scheduleCoreThreadLikeThePru() {
    sched_param parameters{};
    parameters.sched_priority = kCorePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0)
        return;
    // Shared by all calls in the process, so further refusals, even on other threads, stay quiet.
    static std::once_flag warned;
    std::call_once(warned, [] {
        fprintf(stderr, "Board: real-time scheduling is not permitted here: the simulated PRU "
                        "runs with normal scheduling, and other programs may make blocks late\n");
    });
}

} // namespace sim
