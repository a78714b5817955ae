// The real-time layer's costs as the audio task sees them: rt_printf and rt_pipe_write per
// call from a SCHED_FIFO thread, and the wake-up latencies of a task resumed from another and
// of a task's sleep (median, 99th and 99.9th percentile, maximum).

#include <native/pipe.h>
#include <native/task.h>
#include <native/timer.h>
#include <rtdk.h>
#include <tarn_host/task.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kCallerPriority = 80;
constexpr int kResumedPriority = 90;

// The benchmark thread plays a real-time task; where that is refused it runs as it is.
void becomeRealtime() {
    static bool tried = false;
    if (tried)
        return;
    tried = true;
    sched_param parameters{};
    parameters.sched_priority = kCallerPriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) != 0)
        fprintf(stderr, "SCHED_FIFO refused: measuring with normal scheduling\n");
}

void discard(FILE*, const char*, size_t, void*) {}

// Argument 0: a line with an integer and a float to format; 1: a fixed line of text.
void BM_rt_printf(benchmark::State& state) {
    becomeRealtime();
    rt_print_set_sink(discard, nullptr);
    rt_printf("warm-up\n");
    rt_print_flush_all();
    unsigned long droppedBefore = rt_print_dropped_count();
    bool fixedText = state.range(0) == 1;
    int value = 0;
    for (auto _ : state) {
        if (fixedText)
            rt_printf("audio thread ended\n");
        else
            rt_printf("block %d gain %f\n", value, 0.5 * value);
        // Drain outside the timing so that every measured call finds room in its buffer.
        if (++value % 256 == 0) {
            state.PauseTiming();
            rt_print_flush_all();
            state.ResumeTiming();
        }
    }
    rt_print_flush_all();
    state.counters["dropped"] = static_cast<double>(rt_print_dropped_count() - droppedBefore);
    rt_print_set_sink(nullptr, nullptr);
}
BENCHMARK(BM_rt_printf)->Arg(0)->Arg(1);

void BM_rt_pipe_write(benchmark::State& state) {
    becomeRealtime();
    RT_PIPE pipe;
    if (rt_pipe_create(&pipe, "bench", P_MINOR_AUTO, 4096) != 0) {
        state.SkipWithError("rt_pipe_create failed");
        return;
    }
    std::string path = std::string(TARN_PIPE_REGISTRY_DIR) + "/bench";
    int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    std::atomic<size_t> received{0};
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        unsigned char chunk[1000];
        while (!stop) {
            pollfd ready{reader, POLLIN, 0};
            if (poll(&ready, 1, 10) > 0) {
                ssize_t got = read(reader, chunk, sizeof chunk);
                if (got > 0)
                    received += static_cast<size_t>(got);
            }
        }
    });
    const unsigned char message[3] = {0x90, 0x40, 0x7f};
    size_t sent = 0;
    long calls = 0;
    long failures = 0;
    for (auto _ : state) {
        if (rt_pipe_write(&pipe, message, sizeof message, P_NORMAL) < 0)
            ++failures;
        else
            sent += sizeof message;
        // Let the reader catch up outside the timing: 1000 messages fill 3000 of the pool's
        // 4096 bytes.
        if (++calls % 1000 == 0) {
            state.PauseTiming();
            while (received < sent) {
                std::this_thread::yield();
            }
            state.ResumeTiming();
        }
    }
    stop = true;
    drain.join();
    close(reader);
    rt_pipe_delete(&pipe);
    state.counters["failed"] = static_cast<double>(failures);
}
BENCHMARK(BM_rt_pipe_write);

// Wake-up latencies are measured as cyclictest measures them: the task is left waiting for a
// gap of 20 to 200 us before it is woken (a wake-up that finds the task still on its way into
// the wait costs nothing and measures nothing), and the counters give the distribution.
constexpr RTIME kMinGapNs = 20000;
constexpr RTIME kGapSpanNs = 180000;

// Gaps spread over 20 to 200 us in a fixed pseudo-random order.
struct Gaps {
    uint32_t seed = 12345;
    RTIME next() {
        seed = seed * 1664525u + 1013904223u;
        return kMinGapNs + RTIME(seed >> 8) % kGapSpanNs;
    }
};

double percentile(std::vector<double>& sorted, double fraction) {
    return sorted[static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

void reportLatencies(benchmark::State& state, std::vector<double> microseconds) {
    std::sort(microseconds.begin(), microseconds.end());
    state.counters["median_us"] = percentile(microseconds, 0.5);
    state.counters["p99_us"] = percentile(microseconds, 0.99);
    state.counters["p999_us"] = percentile(microseconds, 0.999);
    state.counters["max_us"] = microseconds.back();
}

// A busy wait of `ns` that keeps the caller running (and the woken task waiting).
void spinFor(RTIME ns) {
    RTIME end = rt_timer_read() + ns;
    while (rt_timer_read() < end) {
    }
}

struct Resumed {
    RT_TASK task;
    std::atomic<RTIME> resumedAt{0};
    std::atomic<RTIME> latency{0};
    std::atomic<bool> stop{false};

    static void body(void* self) {
        auto* resumed = static_cast<Resumed*>(self);
        for (;;) {
            rt_task_suspend(nullptr);
            if (resumed->stop)
                return;
            resumed->latency = rt_timer_read() - resumed->resumedAt;
        }
    }
};

// The audio task's resume: from the resume call to the resumed task running.
void BM_resume_wakeup_latency(benchmark::State& state) {
    becomeRealtime();
    Resumed resumed;
    rt_task_create(&resumed.task, "bench-resumed", 0, kResumedPriority, T_FPU | T_JOINABLE);
    rt_task_start(&resumed.task, Resumed::body, &resumed);
    std::vector<double> microseconds;
    Gaps gaps;
    for (auto _ : state) {
        while (!tarn_host_task_suspended(&resumed.task)) {
        }
        state.PauseTiming();
        spinFor(gaps.next());
        state.ResumeTiming();
        resumed.latency = 0;
        resumed.resumedAt = rt_timer_read();
        rt_task_resume(&resumed.task);
        while (resumed.latency == 0) {
        }
        microseconds.push_back(static_cast<double>(resumed.latency) / 1000.0);
    }
    resumed.stop = true;
    while (!tarn_host_task_suspended(&resumed.task)) {
    }
    rt_task_resume(&resumed.task);
    rt_task_join(&resumed.task);
    rt_task_delete(&resumed.task);
    reportLatencies(state, std::move(microseconds));
}
BENCHMARK(BM_resume_wakeup_latency)->Iterations(20000)->UseRealTime();

struct Sleeper {
    RT_TASK task;
    std::vector<double> microseconds;
    int count = 0;

    // The audio task's sleep between polls: how late rt_task_sleep returns.
    static void body(void* self) {
        auto* sleeper = static_cast<Sleeper*>(self);
        Gaps gaps;
        for (int i = 0; i < sleeper->count; ++i) {
            RTIME gap = gaps.next();
            RTIME start = rt_timer_read();
            rt_task_sleep(gap);
            RTIME late = rt_timer_read() - start - gap;
            sleeper->microseconds.push_back(static_cast<double>(late) / 1000.0);
        }
    }
};

// Runs once with as many sleeps as iterations, in a task of the audio task's priority.
void BM_sleep_wakeup_latency(benchmark::State& state) {
    Sleeper sleeper;
    sleeper.count = static_cast<int>(state.max_iterations);
    sleeper.microseconds.reserve(size_t(sleeper.count));
    for (auto _ : state) {
        state.PauseTiming();
        if (!sleeper.microseconds.empty()) {
            state.ResumeTiming();
            continue;
        }
        rt_task_create(&sleeper.task, "bench-sleeper", 0, kResumedPriority, T_FPU | T_JOINABLE);
        rt_task_start(&sleeper.task, Sleeper::body, &sleeper);
        rt_task_join(&sleeper.task);
        rt_task_delete(&sleeper.task);
        state.ResumeTiming();
    }
    reportLatencies(state, std::move(sleeper.microseconds));
}
BENCHMARK(BM_sleep_wakeup_latency)->Iterations(20000)->UseRealTime();

} // namespace
