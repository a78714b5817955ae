// Lock-step throughput of quell on the simulated board: the runtime's block loop and the
// effect against the PRU program on the simulator, with the default settings (8 analog
// channels, digital on), at periods 16 and 128. Counters:
//   x_realtime   simulated seconds per wall-clock second
//   sim_us       CPU time of the simulator's core thread per block
//   wait_us      time the core thread waited for the audio task per block (the hand-over:
//                waking the task, and whatever of its work the simulator could not overlap)
//   arm_us       CPU time of the rest of the process per block (the audio task's block loop
//                and render, the waiting and printing threads), without spin_us
//   spin_us      time the audio task spun per block while it waited for the next switch
//   cpu_per_sim_s  CPU time of the whole process per simulated second
// On the 15-CPU development machine (Release, 6 CPUs given): period 16 about 23x real time
// with sim_us ~16, wait_us ~0.2; period 128 about 24x with sim_us ~120. Before the hand-over
// spun, the two futex wake-ups per block cost wait_us ~33 at period 16 (about 6x).
#include "Tarn.h"
#include "board/Board.h"

#include <tarn_host/lockstep.h>
#include <tarn_host/registry.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace {

constexpr double kSimulatedSeconds = 2.0;

double processCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void LockstepQuell(benchmark::State& state) {
    tarn_host_use_private_registry();
    const int period = int(state.range(0));
    double simulated = 0, wall = 0, sim = 0, wait = 0, arm = 0, spin = 0, process = 0;
    uint64_t blocks = 0;
    for (auto _ : state) {
        std::atomic<bool> ended{false};
        sim::BoardConfig config;
        config.seconds = kSimulatedSeconds;
        config.onEnd = [&ended] { ended.store(true); };
        sim::Board board(config);
        board.install();
        TarnInitSettings settings;
        Tarn_defaultSettings(&settings);
        settings.periodFrames = period;
        if (Tarn_initAudio(&settings, nullptr) != 0 || Tarn_startAudio() != 0) {
            state.SkipWithError("audio did not start");
            break;
        }
        const double cpu0 = processCpuSeconds();
        while (!ended.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double cpu = processCpuSeconds() - cpu0;
        Tarn_stopAudio();
        Tarn_cleanupAudio();
        board.close();
        board.uninstall();
        sim::BoardReport report = board.report();
        simulated += report.simulatedSeconds;
        wall += report.wallSeconds;
        sim += report.coreCpuSeconds;
        wait += report.waitSeconds;
        const double taskSpin = tarn_lockstep_task_spin_seconds();
        arm += cpu - report.coreCpuSeconds - taskSpin;
        process += cpu;
        spin += taskSpin;
        blocks += report.switches;
    }
    const double perBlock = blocks ? 1e6 / double(blocks) : 0;
    state.counters["x_realtime"] = wall > 0 ? simulated / wall : 0;
    state.counters["sim_us"] = sim * perBlock;
    state.counters["wait_us"] = wait * perBlock;
    state.counters["arm_us"] = arm * perBlock;
    state.counters["spin_us"] = spin * perBlock;
    state.counters["cpu_per_sim_s"] = simulated > 0 ? process / simulated : 0;
}

BENCHMARK(LockstepQuell)
    ->Arg(16)
    ->Arg(64)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
